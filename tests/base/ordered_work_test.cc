#include "base/ordered_work.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

TEST(OrderedWork, EveryIndexComputedOnceAndTakenInOrder) {
  struct Case {
    unsigned helpers;
    size_t window;
    size_t taken;      // how many are taken before the work is dropped
    size_t group = 1;  // indexes a helper claims at once
  };
  const Case cases[] = {{0, 0, 300},     {1, 0, 300},     {1, 2, 300},    {3, 8, 300},    {3, 8, 17},
                        {2, 1, 0},       {1, 0, 300, 8},  {3, 16, 300, 7}, {3, 16, 21, 8}, {2, 4, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE("helpers " + std::to_string(c.helpers) + ", window " + std::to_string(c.window) + ", taken " +
                 std::to_string(c.taken) + ", group " + std::to_string(c.group));
    constexpr size_t kCount = 300;
    std::vector<std::atomic<int>> calls(kCount);
    {
      OrderedWork<std::string> work(
          kCount, c.helpers, c.window,
          [&](size_t i) {
            ++calls[i];
            return std::to_string(i * i);
          },
          c.group);
      for (size_t i = 0; i < c.taken; ++i) ASSERT_EQ(work.Take(i), std::to_string(i * i));
    }
    for (size_t i = 0; i < kCount; ++i) {
      if (i < c.taken) {
        EXPECT_EQ(calls[i], 1) << i;
      } else {
        // Dropped work is computed at most once, and never far ahead.
        EXPECT_LE(calls[i], 1) << i;
        if (i > c.taken + c.window + c.helpers * c.group) {
          EXPECT_EQ(calls[i], 0) << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ruv::base
