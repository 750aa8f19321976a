/*
 * Turns a Range header value into start and length pairs that lie inside the representation, and
 * prints the matching Content-Range text. ParseRange walks the comma-separated items once and
 * gives up on the first malformed one. An item that selects nothing keeps length 0 and is left
 * out.
 */
#include "serve/byte_range.h"

#include <charconv>
#include <optional>

#include "base/text.h"

namespace ruv::serve {
namespace {

// Only plain decimal digits: no sign, no spaces.
std::optional<uint64_t> parseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars stops at the first non-digit, so without the end check "5x" would pass as 5. A
  // value too big for 64 bits sets ec.
  if (ec != std::errc() || end != s.data() + s.size() || s.front() == '+' || s.front() == '-') return std::nullopt;
  return n;
}

}  // namespace

RangeRequest ParseRange(std::string_view header, uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit) || size == 0) return {};
  RangeRequest unsatisfiable{RangeOutcome::kUnsatisfiable, {}};
  std::vector<ByteRange> ranges;
  std::string_view rest = header.substr(kUnit.size());
  uint64_t total = 0;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view part = base::TrimSpaceAndTab(rest.substr(0, comma));
    if (!part.empty()) {
      size_t dash = part.find('-');
      if (dash == std::string_view::npos) return unsatisfiable;
      std::string_view first = base::TrimSpaceAndTab(part.substr(0, dash));
      std::string_view last = base::TrimSpaceAndTab(part.substr(dash + 1));
      ByteRange range;
      if (first.empty()) {
        // A suffix: the last N bytes.
        auto n = parseNumber(last);
        if (!n) return unsatisfiable;
        if (*n > 0) {
          // With size 10, "-3" gives start 7 and length 3, and "-50" gives the whole 10 bytes.
          range.length = std::min(*n, size);
          range.start = size - range.length;
        }
      } else {
        auto start = parseNumber(first);
        if (!start) return unsatisfiable;
        uint64_t end = size - 1;
        if (!last.empty()) {
          auto n = parseNumber(last);
          if (!n || *n < *start) return unsatisfiable;
          end = std::min(*n, size - 1);
        }
        // With size 10, "5-99" has end 9 and length 5. For "20-" end is also 9, and this test
        // keeps the subtraction from wrapping.
        if (*start < size) {
          range.start = *start;
          range.length = end - *start + 1;
        }
      }
      if (range.length > 0) {
        ranges.push_back(range);
        total += range.length;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (ranges.empty()) return unsatisfiable;
  if (total > size) return {};
  return {RangeOutcome::kRanges, std::move(ranges)};
}

// Needs a length of at least 1, since the last position is start + length - 1.
std::string ContentRange(const ByteRange& range, uint64_t size) {
  return "bytes " + std::to_string(range.start) + "-" + std::to_string(range.start + range.length - 1) + "/" +
         std::to_string(size);
}

}  // namespace ruv::serve
