// The text arena: texts stay put while it lives, and Clear lets one arena
// serve piece after piece of work in the space of the largest.
#include "base/text_arena.h"

#include <string>

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

TEST(TextArena, TextsStayWhileMoreAreAdded) {
  TextArena arena;
  const std::string_view first = arena.Copy("first");
  const std::string big(size_t{1} << 20, 'b');  // past the first block
  const std::string_view second = arena.Copy(big);
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, big);
}

TEST(TextArena, ClearKeepsTheLargestBlockForWhatComes) {
  TextArena arena;
  arena.Copy("small");
  const size_t big = size_t{9} << 20;  // past the largest block the arena grows to
  char* space = arena.FreeSpace(big);
  arena.Commit(big);
  arena.Copy("after");  // in a block of its own, a smaller one
  arena.Clear();
  // The next piece of the same size is written where the largest was.
  EXPECT_EQ(arena.FreeSpace(big), space);
  EXPECT_GE(arena.FreeSpaceSize(), big);
  const std::string_view text = arena.Copy("again");
  EXPECT_EQ(text, "again");
  EXPECT_EQ(text.data(), space);
}

TEST(TextArena, ClearOfANewArenaLeavesItUsable) {
  TextArena arena;
  arena.Clear();
  EXPECT_EQ(arena.Copy("text"), "text");
  arena.Clear();
  arena.Clear();
  EXPECT_EQ(arena.Copy("more"), "more");
}

}  // namespace
}  // namespace ruv::base
