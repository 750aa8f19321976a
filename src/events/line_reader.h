// Splits a byte stream into lines of bounded length without copying them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace ruv::events {

// Reads lines separated by line feeds; a carriage return just before a line
// feed is dropped and the last line needs no line feed. A line of more than
// max_line_bytes - 1 bytes before its line feed (or before the end of the
// stream) fails the whole stream: every line must fit in max_line_bytes with
// its terminator.
class LineReader {
 public:
  // Reads from source, which must outlive the reader.
  explicit LineReader(base::ByteSource& source, size_t max_line_bytes);
  // Reads the lines of text, which must outlive the reader, where they stand.
  LineReader(std::string_view text, size_t max_line_bytes);

  // The next line, valid until the next call; std::nullopt at the end of the
  // stream. Errors are the source's own, or "line N longer than M bytes";
  // after an error the reader stays failed.
  base::Result<std::optional<std::string_view>> Next();

 private:
  // Reads more bytes behind the unconsumed ones; false at the end of the stream.
  base::Result<bool> fill();

  base::ByteSource* source_;  // null when reading text given whole
  size_t max_line_bytes_;
  size_t capacity_;
  std::unique_ptr<char[]> buf_;
  const char* data_;  // the bytes read: buf_, or the text given whole
  size_t start_ = 0;  // first byte of the line being read
  size_t scan_ = 0;   // where the search for its line feed goes on
  size_t end_ = 0;    // one past the last byte read
  size_t line_number_ = 0;
  bool eof_ = false;
  std::optional<base::Error> failed_;
};

}  // namespace ruv::events
