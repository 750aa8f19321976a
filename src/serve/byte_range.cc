/*
 * Turns a Range header value into byte spans of a representation of known size, and formats one
 * span for a reply. ParseRange reads each comma-separated part with parseNumber and clamps it to
 * the size; only after the last part does it judge the set as a whole.
 */
#include "serve/byte_range.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "base/text.h"

namespace ruv::serve {
namespace {

// Only plain decimal digits: no sign, no spaces. A number too large for 64
// bits is the largest one, which lies past the end of any file.
std::optional<uint64_t> parseNumber(std::string_view s) {
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // On overflow from_chars still moves past all the digits, so this test comes first: a huge
  // number passes it and is capped below, while "12x" is rejected.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return n;
}

// Whether two of the ranges share a byte.
bool overlap(std::vector<ByteRange> ranges) {
  // Sorts a copy, so the caller's ranges stay in the order asked. Once sorted, comparing
  // neighbours is enough.
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i - 1].start + ranges[i - 1].length) return true;
  }
  return false;
}

}  // namespace

RangeRequest ParseRange(std::string_view header, uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit) || size == 0) return {};
  RangeRequest unsatisfiable{RangeOutcome::kUnsatisfiable, {}};
  std::vector<ByteRange> ranges;
  std::string_view rest = header.substr(kUnit.size());
  uint64_t total = 0;
  size_t asked = 0;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view part = base::TrimSpaceAndTab(rest.substr(0, comma));
    if (!part.empty()) {
      if (++asked > kMostRanges) return {};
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
          range.length = std::min(*n, size);
          range.start = size - range.length;
        }
      } else {
        auto start = parseNumber(first);
        if (!start) return unsatisfiable;
        uint64_t end = size - 1;
        if (!last.empty()) {
          auto n = parseNumber(last);
          // Compared before the clamp: with size 200, "300-400" is well formed and merely dropped
          // below, while "5-2" makes the whole header unsatisfiable.
          if (!n || *n < *start) return unsatisfiable;
          end = std::min(*n, size - 1);
        }
        if (*start < size) {
          range.start = *start;
          range.length = end - *start + 1;
        }
      }
      // Length is still zero for "-0" or a start past the end.
      if (range.length > 0) {
        ranges.push_back(range);
        total += range.length;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (asked == 0) return {};
  if (ranges.empty()) return unsatisfiable;
  // With size 10, "0-3,2-5" totals only 8, so the overlap test must catch it: 2 < 0 + 4.
  if (total > size || (ranges.size() > 1 && overlap(ranges))) return {};
  return {RangeOutcome::kRanges, std::move(ranges)};
}

// Needs a length of at least 1, as the end is inclusive: start 0 and length 5 give "0-4".
std::string ContentRange(const ByteRange& range, uint64_t size) {
  return "bytes " + std::to_string(range.start) + "-" + std::to_string(range.start + range.length - 1) + "/" +
         std::to_string(size);
}

}  // namespace ruv::serve
