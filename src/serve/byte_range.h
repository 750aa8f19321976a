// The Range request header of byte-range requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::serve {

// Bytes [start, start + length) of a representation.
struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;

  bool operator==(const ByteRange&) const = default;
};

enum class RangeOutcome {
  kWhole,          // no byte ranges asked for: send the whole representation
  kRanges,         // send the ranges
  kUnsatisfiable,  // answer 416
};

struct RangeRequest {
  RangeOutcome outcome = RangeOutcome::kWhole;
  std::vector<ByteRange> ranges;  // for kRanges, in the order asked, clamped to the size
};

// The most ranges one request may ask for. More are answered with the whole
// representation, not 416: the ranges are not unsatisfiable, only too many
// to be worth a multipart reply, and the client still gets its bytes; the
// bound keeps a short header from making a reply many times the file.
inline constexpr size_t kMostRanges = 16;

// Interprets a Range header value against a representation of size bytes.
// "bytes=0-4", "bytes=5-", "bytes=-3" and comma-separated lists of them; a
// last position or a suffix past the end, however large, stops at the end.
// Ranges that start at or past the end are dropped; when none remains, or
// the value is malformed, the request is unsatisfiable. An empty value, an
// empty set ("bytes="), another unit, an empty representation, more than
// kMostRanges ranges, ranges that overlap and ranges that add up to more
// than the whole all fall back to the whole.
RangeRequest ParseRange(std::string_view header, uint64_t size);

// "bytes START-END/SIZE" for one range.
std::string ContentRange(const ByteRange& range, uint64_t size);

}  // namespace ruv::serve
