/*
 * Checks the text-only path functions CleanPath, JoinPath and BasePath against tables of inputs
 * and results; none of the paths is created on disk.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

struct Case {
  std::string_view input;
  std::string_view want;
};

TEST(CleanPath, FoldsDotsAndSlashes) {
  // A ".." cancels the element before it and is kept when none is left: in "abc/def/../../.." two
  // of them use up def and abc, and the third remains. Directly under the root it is dropped
  // instead.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a/b", "a/b"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/", "a/b"},
      {"./logs/", "logs"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"a/../..", ".."},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"abc/def/../../..", ".."},
      {"x/../../y", "../y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CleanPath(c.input), c.want);
    // A cleaned path must come back unchanged from a second cleaning.
    EXPECT_EQ(CleanPath(CleanPath(c.input)), c.want);
  }
}

TEST(JoinPath, JoinsAndCleans) {
  EXPECT_EQ(JoinPath("./logs/", "a.events"), "logs/a.events");
  EXPECT_EQ(JoinPath("", "a"), "a");
  EXPECT_EQ(JoinPath("a", ""), "a");
  // Joining nothing gives an empty path, although CleanPath turns an empty one into ".".
  EXPECT_EQ(JoinPath("", ""), "");
  EXPECT_EQ(JoinPath("/", ".events"), "/.events");
}

TEST(BasePath, TakesLastElement) {
  const Case cases[] = {{"", "."},  {"/", "/"},    {"///", "/"},
                        {"a", "a"}, {"a/b/", "b"}, {"dir/x.events.events", "x.events.events"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(BasePath(c.input), c.want);
  }
}

}  // namespace
}  // namespace ruv::base
