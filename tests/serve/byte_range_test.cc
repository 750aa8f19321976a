#include "serve/byte_range.h"

#include <gtest/gtest.h>

namespace ruv::serve {
namespace {

// "bytes=" and count one-byte ranges from first on, step bytes apart.
std::string ranges(size_t count, uint64_t step, uint64_t first) {
  std::string out = "bytes=";
  for (size_t i = 0; i < count; ++i) {
    const std::string at = std::to_string(first + i * step);
    out += (i == 0 ? "" : ",") + at + "-" + at;
  }
  return out;
}

// count one-byte ranges from 0 on, two bytes apart.
std::vector<ByteRange> apart(size_t count) {
  std::vector<ByteRange> out;
  for (size_t i = 0; i < count; ++i) out.push_back({2 * i, 1});
  return out;
}

TEST(ParseRange, InterpretsRangesAgainstTheSize) {
  constexpr auto kWhole = RangeOutcome::kWhole;
  constexpr auto kRanges = RangeOutcome::kRanges;
  constexpr auto kNone = RangeOutcome::kUnsatisfiable;
  struct Case {
    std::string header;
    uint64_t size;
    RangeOutcome outcome;
    std::vector<ByteRange> ranges;
  };
  const Case cases[] = {
      {"", 10, kWhole, {}},
      {"bytes=0-4", 10, kRanges, {{0, 5}}},
      {"bytes=5-", 10, kRanges, {{5, 5}}},
      {"bytes=-3", 10, kRanges, {{7, 3}}},
      {"bytes=-30", 10, kRanges, {{0, 10}}},
      {"bytes=8-100", 10, kRanges, {{8, 2}}},
      {"bytes=9-9", 10, kRanges, {{9, 1}}},
      {"bytes= 0-1 , 4-5", 10, kRanges, {{0, 2}, {4, 2}}},
      {"bytes=0-1,,4-5", 10, kRanges, {{0, 2}, {4, 2}}},
      // Ranges past the end are dropped while another one still fits.
      {"bytes=0-1,20-30", 10, kRanges, {{0, 2}}},
      {"bytes=10-", 10, kNone, {}},
      {"bytes=20-30,40-", 10, kNone, {}},
      // The last zero bytes are nothing to send.
      {"bytes=-0", 10, kNone, {}},
      // An empty set asks for nothing in particular: the whole file.
      {"bytes=", 10, kWhole, {}},
      {"bytes= , ,", 10, kWhole, {}},
      {"bytes=5-4", 10, kNone, {}},
      {"bytes=a-b", 10, kNone, {}},
      {"bytes=-", 10, kNone, {}},
      {"bytes=+1-2", 10, kNone, {}},
      {"bytes=1--2", 10, kNone, {}},
      {"bytes=1", 10, kNone, {}},
      {"bytes=99999999999999999999-", 10, kNone, {}},
      // Positions past 64 bits are past the end like any other.
      {"bytes=0-99999999999999999999", 10, kRanges, {{0, 10}}},
      {"bytes=3-18446744073709551616", 10, kRanges, {{3, 7}}},
      {"bytes=-99999999999999999999", 10, kRanges, {{0, 10}}},
      // Another unit is not understood, so the whole file goes out.
      {"items=0-1", 10, kWhole, {}},
      {"Bytes=0-1", 10, kWhole, {}},
      // An empty file has no byte to point at; clients that always send a
      // range still get the empty whole.
      {"bytes=0-1", 0, kWhole, {}},
      // Overlaps that add up to more than the file are answered with the file once.
      {"bytes=0-9,0-9", 10, kWhole, {}},
      // So are overlaps within the size, whatever their order.
      {"bytes=0-4,0-4", 10, kWhole, {}},
      {"bytes=0-0,0-0", 10, kWhole, {}},
      {"bytes=6-8,0-2,2-3", 10, kWhole, {}},
      {"bytes=-2,7-8", 10, kWhole, {}},
      // Touching is not overlapping.
      {"bytes=3-4,0-2", 10, kRanges, {{3, 2}, {0, 3}}},
      // Up to kMostRanges ranges are sent as asked; one more sends the file.
      {ranges(kMostRanges, 2, 0), 100, kRanges, apart(kMostRanges)},
      {ranges(kMostRanges + 1, 2, 0), 100, kWhole, {}},
      // Ranges past the end count too: asking is what costs.
      {ranges(1, 2, 0) + "," + ranges(kMostRanges, 2, 1000).substr(6), 100, kWhole, {}},
      {ranges(1000, 0, 0), 2000, kWhole, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " of " + std::to_string(c.size));
    RangeRequest got = ParseRange(c.header, c.size);
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.ranges, c.ranges);
  }
}

TEST(ContentRange, NamesFirstAndLastByteAndTheSize) {
  EXPECT_EQ(ContentRange({0, 5}, 10), "bytes 0-4/10");
  EXPECT_EQ(ContentRange({9, 1}, 10), "bytes 9-9/10");
}

}  // namespace
}  // namespace ruv::serve
