// Byte streams for tests: a sink that records, one that fails, a source
// that trickles and fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/stream.h"

namespace ruv::testing {

// Records every write and takes it.
class RecordingSink : public base::ByteSink {
 public:
  base::Status Write(std::string_view bytes) override;

  std::vector<std::string> writes;
};

// A stream whose disk fills up: takes writes until the limit, then fails
// that write and every later one with the error given, as a full disk stays
// full. Records every write it is handed, the failed ones included, so that
// a test sees whether the writer went on after a failure.
class FailingSink : public base::ByteSink {
 public:
  // Fails the write counted index from 0, and every later one.
  static FailingSink AtWrite(size_t index, base::Error error = NoSpace());
  // Fails the first write that would take the bytes taken past limit.
  static FailingSink PastBytes(size_t limit, base::Error error = NoSpace());
  // The error of a full disk: "write out.json: no space left on device".
  static base::Error NoSpace();

  base::Status Write(std::string_view bytes) override;

  std::vector<std::string> writes;

 private:
  FailingSink(size_t failing_write, size_t byte_limit, base::Error error)
      : failing_write_(failing_write), byte_limit_(byte_limit), error_(std::move(error)) {}

  size_t failing_write_;
  size_t byte_limit_;
  base::Error error_;
  size_t taken_ = 0;
  bool full_ = false;
};

// Hands out at most step bytes per read, so that tokens and lines straddle
// reads. With a failure, every read once fail_at bytes are out fails with it
// instead of ending the stream. Counts the reads and the largest request.
class TrickleSource : public base::ByteSource {
 public:
  TrickleSource(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
  TrickleSource(std::string text, size_t step, size_t fail_at, base::Error failure)
      : text_(std::move(text)), step_(step), fail_at_(fail_at), failure_(std::move(failure)) {}
  base::Result<size_t> Read(char* buf, size_t size) override;

  size_t reads = 0;
  size_t largest_request = 0;

 private:
  std::string text_;
  size_t step_;
  size_t fail_at_ = std::string::npos;
  std::optional<base::Error> failure_;
  size_t pos_ = 0;
};

}  // namespace ruv::testing
