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
    size_t taken;  // how many are taken before the work is dropped
  };
  const Case cases[] = {{0, 0, 300}, {1, 0, 300}, {1, 2, 300}, {3, 8, 300}, {3, 8, 17}, {2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("helpers " + std::to_string(c.helpers) + ", window " + std::to_string(c.window) + ", taken " +
                 std::to_string(c.taken));
    constexpr size_t kCount = 300;
    std::vector<std::atomic<int>> calls(kCount);
    {
      OrderedWork<std::string> work(kCount, c.helpers, c.window, [&](size_t i) {
        ++calls[i];
        return std::to_string(i * i);
      });
      for (size_t i = 0; i < c.taken; ++i) ASSERT_EQ(work.Take(i), std::to_string(i * i));
    }
    for (size_t i = 0; i < kCount; ++i) {
      if (i < c.taken) {
        EXPECT_EQ(calls[i], 1) << i;
      } else {
        // Dropped work is computed at most once, and never far ahead.
        EXPECT_LE(calls[i], 1) << i;
        if (i > c.taken + c.window + c.helpers) {
          EXPECT_EQ(calls[i], 0) << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ruv::base
