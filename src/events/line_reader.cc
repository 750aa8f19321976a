#include "events/line_reader.h"

#include <cstring>
#include <string>

namespace ruv::events {
namespace {

// Bytes asked of the source per read, on top of space for one partial line.
constexpr size_t kChunkBytes = 256 * 1024;

}  // namespace

LineReader::LineReader(base::ByteSource& source, size_t max_line_bytes)
    : source_(&source),
      max_line_bytes_(max_line_bytes),
      capacity_(max_line_bytes + kChunkBytes),
      buf_(std::make_unique_for_overwrite<char[]>(capacity_)),
      data_(buf_.get()) {}

LineReader::LineReader(std::string_view text, size_t max_line_bytes)
    : source_(nullptr),
      max_line_bytes_(max_line_bytes),
      capacity_(text.size()),
      data_(text.data()),
      end_(text.size()),
      eof_(true) {}

base::Result<std::optional<std::string_view>> LineReader::Next() {
  if (failed_) return base::Fail(*failed_);
  // The longest content a line may have: one byte of the limit is its line feed,
  // which a last line without one must leave unused as well.
  const size_t longest = max_line_bytes_ - 1;
  for (;;) {
    const char* const base = data_;
    if (auto* lf = static_cast<const char*>(std::memchr(base + scan_, '\n', end_ - scan_))) {
      ++line_number_;
      std::string_view line(base + start_, static_cast<size_t>(lf - (base + start_)));
      if (line.size() > longest) {
        failed_ = tooLong();
        return base::Fail(*failed_);
      }
      start_ = scan_ = static_cast<size_t>(lf - base) + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    std::string_view last;
    switch (afterLastLineFeed(last)) {
      case Refill::kMore: continue;
      case Refill::kLastLine: return last;
      case Refill::kEnd: return std::nullopt;
      case Refill::kFailed: return base::Fail(*failed_);
    }
  }
}

LineReader::Refill LineReader::afterLastLineFeed(std::string_view& last) {
  scan_ = end_;
  // Without a line feed in sight, a line already too long fails at once
  // rather than after the rest of it has been read.
  if (end_ - start_ > max_line_bytes_ - 1) {
    ++line_number_;
    failed_ = tooLong();
    return Refill::kFailed;
  }
  if (eof_) {
    if (start_ == end_) return Refill::kEnd;
    ++line_number_;
    last = std::string_view(data_ + start_, end_ - start_);
    start_ = scan_ = end_;
    return Refill::kLastLine;
  }
  auto more = fill();
  if (!more) {
    failed_ = std::move(more.error());
    return Refill::kFailed;
  }
  return Refill::kMore;
}

base::Error LineReader::tooLong() const {
  return base::Error("line " + std::to_string(line_number_) + " longer than " + std::to_string(max_line_bytes_ - 1) +
                     " bytes");
}

base::Result<bool> LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    end_ -= start_;
    scan_ -= start_;
    start_ = 0;
  }
  auto n = source_->Read(buf_.get() + end_, capacity_ - end_);
  if (!n) return base::Fail(std::move(n.error()));
  if (*n == 0) {
    eof_ = true;
    return false;
  }
  end_ += *n;
  return true;
}

}  // namespace ruv::events
