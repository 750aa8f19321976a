// Splits a byte stream into lines of bounded length without copying them.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

  // Calls each(line) with every line that Next would give, in order, until
  // each returns false or the stream ends. Errors are those of Next. Lines
  // are found many at a time, which is what a large log needs.
  template <typename Each>
  base::Status ForEach(Each each);

 private:
  // Calls found(i) for the index i of every line feed in data_[from, to) in
  // order, while it returns true; false when found stopped it.
  template <typename Found>
  bool forEachLineFeed(size_t from, size_t to, Found found) const;
  base::Error tooLong() const;
  // What follows once the bytes read hold no further line feed: more bytes
  // read, the last line (without a line feed) in last, the end, or a
  // failure kept in failed_.
  enum class Refill { kMore, kLastLine, kEnd, kFailed };
  Refill afterLastLineFeed(std::string_view& last);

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

template <typename Found>
bool LineReader::forEachLineFeed(size_t from, size_t to, Found found) const {
  const char* const p = data_;
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; to - i >= 16; i += 16) {
    auto bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf)));
    for (; bits != 0; bits &= bits - 1) {
      if (!found(i + static_cast<size_t>(__builtin_ctz(bits)))) return false;
    }
  }
#endif
  while (i < to) {
    const auto* at = static_cast<const char*>(std::memchr(p + i, '\n', to - i));
    if (at == nullptr) break;
    i = static_cast<size_t>(at - p);
    if (!found(i++)) return false;
  }
  return true;
}

template <typename Each>
base::Status LineReader::ForEach(Each each) {
  if (failed_) return base::Fail(*failed_);
  const size_t longest = max_line_bytes_ - 1;
  for (;;) {
    bool stopped = false;
    bool too_long = false;
    // Kept in locals through the loop, which the callback cannot change.
    const char* const data = data_;
    size_t start = start_;
    size_t line_number = line_number_;
    forEachLineFeed(scan_, end_, [&](size_t lf) {
      ++line_number;
      std::string_view line(data + start, lf - start);
      if (line.size() > longest) {
        too_long = true;
        return false;
      }
      start = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      stopped = !each(line);
      return !stopped;
    });
    start_ = start;
    line_number_ = line_number;
    if (too_long) {
      failed_ = tooLong();
      return base::Fail(*failed_);
    }
    if (stopped) {
      scan_ = start;
      return {};
    }
    std::string_view last;
    switch (afterLastLineFeed(last)) {
      case Refill::kMore: continue;
      case Refill::kLastLine: each(last); return {};
      case Refill::kEnd: return {};
      case Refill::kFailed: return base::Fail(*failed_);
    }
  }
}

}  // namespace ruv::events
