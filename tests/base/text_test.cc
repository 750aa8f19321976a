/*
 * Checks three small byte-wise text helpers, for trimming, hex digits and lowering a first letter,
 * including how they treat bytes outside ASCII.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

TEST(TrimSpaceAndTab, DropsOnlySpacesAndTabsAtTheEnds) {
  struct Case {
    std::string input;
    std::string want;
  };
  // Line ends and the two-byte no-break space are not trimmed, and blanks inside the text stay.
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {"  bytes=0-1\t", "bytes=0-1"},
      {"a b", "a b"},
      {"\ta\t b \t", "a\t b"},
      {"\r\na\n", "\r\na\n"},
      {"\xc2\xa0x", "\xc2\xa0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TrimSpaceAndTab(c.input), c.want);
  }
}

TEST(HexValue, DigitsOfEitherCaseAndNothingElse) {
  const std::string digits = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    // The expected value is the position among the lower-case digits, with A to F lowered first:
    // 'B' becomes 'b', found at 11. Any other byte is not found and must give -1.
    const size_t at = digits.find(static_cast<char>(b >= 'A' && b <= 'F' ? b - 'A' + 'a' : b));
    SCOPED_TRACE(b);
    EXPECT_EQ(HexValue(c), at == std::string::npos ? -1 : static_cast<int>(at));
  }
}

TEST(LowerFirstLetter, LowersACapitalisedFirstWordOnly) {
  struct Case {
    std::string input;
    std::string want;
  };
  // A capital followed by another capital marks an abbreviation, so "EOF" and "IO error" stay.
  const Case cases[] = {
      {"No such file or directory", "no such file or directory"},
      {"Name or service not known", "name or service not known"},
      {"EOF", "EOF"},
      {"IO error", "IO error"},
      {"already lower", "already lower"},
      {"A", "A"},
      {"", ""},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(LowerFirstLetter(c.input), c.want);
  }
}

}  // namespace
}  // namespace ruv::base
