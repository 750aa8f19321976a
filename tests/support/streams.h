// Byte streams that misbehave on purpose: a sink that records and fails, a
// source that trickles and fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace ruv::testing {

// Records every write; fails them all with failure when given one.
class RecordingSink : public base::ByteSink {
 public:
  explicit RecordingSink(std::optional<base::Error> failure = std::nullopt) : failure_(std::move(failure)) {}
  base::Status Write(std::string_view bytes) override;

  std::vector<std::string> writes;

 private:
  std::optional<base::Error> failure_;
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
