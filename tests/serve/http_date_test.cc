/*
 * Checks both directions between a time_t and the date text of HTTP headers, with two shared
 * instants: writing gives one fixed layout in GMT, while reading takes three layouts and yields
 * nullopt for the rest.
 */
#include "serve/http_date.h"

#include <gtest/gtest.h>

namespace ruv::serve {
namespace {

constexpr std::time_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(FormatHttpDate, WritesThePreferredForm) {
  EXPECT_EQ(FormatHttpDate(kExample), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(ParseHttpDate, ReadsTheThreeFormsAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<std::time_t> want;
  };
  // The two-digit years pin the choice of century: 94 must read as 1994 and 23 as 2023. The
  // rejected dates are near misses, such as a one-digit day, a trailing space, UTC for GMT or hour
  // 24.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kExample},     {"Sunday, 06-Nov-94 08:49:37 GMT", kExample},
      {"Sun Nov  6 08:49:37 1994", kExample},          {"Tue, 14 Nov 2023 22:13:20 GMT", 1700000000},
      {"Tuesday, 14-Nov-23 22:13:20 GMT", 1700000000}, {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},  {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt}, {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},          {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHttpDate(c.text), c.want);
  }
}

}  // namespace
}  // namespace ruv::serve
