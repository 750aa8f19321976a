#include "base/quote.h"

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

TEST(Quote, EscapesByTheTable) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"python-tests", R"("python-tests")"},
      {"a b", R"("a b")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xe2\x82", R"("\xe2\x82")"},                                 // cut-off sequence: one escape per byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // an encoded surrogate is not UTF-8
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // letters and symbols stay
      {"\xc2\xa0", R"("\u00a0")"},                                   // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},               // format character
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is a symbol
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // language tag, a format character
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},       // unassigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quote(c.input), c.want);
  }
}

}  // namespace
}  // namespace ruv::base
