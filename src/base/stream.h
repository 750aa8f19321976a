// Byte streams: where content producers write and where readers read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ruv::base {

// A writable byte stream. Write either takes every byte or fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status Write(std::string_view bytes) = 0;
};

// A readable byte stream. Read returns the number of bytes placed in buf;
// 0 means the end of the stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<size_t> Read(char* buf, size_t size) = 0;
};

// Collects everything written to it; for tests and in-memory composition.
class StringSink : public ByteSink {
 public:
  Status Write(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads from a string it does not own.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  Result<size_t> Read(char* buf, size_t size) override {
    size_t n = text_.copy(buf, size);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};

}  // namespace ruv::base
