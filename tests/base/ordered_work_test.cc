#include "base/ordered_work.h"

#include <algorithm>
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
  const Case cases[] = {{0, 0, 300},       {1, 0, 300},         {1, 2, 300},     {3, 8, 300},    {3, 8, 17},
                        {2, 1, 0},         {1, 0, 300, 8},      {3, 16, 300, 7}, {3, 16, 21, 8}, {2, 4, 0, 8},
                        {14, 64, 300, 16}, {14, 4096, 300, 16}, {14, 5, 300, 16}};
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

// Whatever the helpers, the group and the order in which the threads run,
// the loads of the indexes begun and not yet passed by the caller stay
// within the budget plus one index's load; an index larger than the whole
// budget still gets computed, and dropping the work with helpers waiting
// for the budget returns.
TEST(OrderedWork, LoadAheadStaysWithinTheBudget) {
  struct Case {
    unsigned helpers;
    size_t group;
    WorkLoad most;
    size_t taken;
  };
  const Case cases[] = {
      {1, 1, {100, 2}, 300}, {3, 4, {100, 2}, 300},  {8, 8, {40, 1}, 300},     {3, 8, {5, 0}, 300},
      {4, 2, {100, 2}, 30},  {14, 8, {300, 4}, 300}, {14, 8, {3000, 16}, 300}, {14, 1, {60, 1}, 300},
  };
  // Bytes from 1 to 60, and an open file every fifth index.
  const auto load = [](size_t i) { return WorkLoad{.bytes = 1 + (i * 37) % 60, .files = i % 5 == 0 ? 1U : 0U}; };
  constexpr WorkLoad kLargest = {.bytes = 60, .files = 1};
  for (const Case& c : cases) {
    SCOPED_TRACE("helpers " + std::to_string(c.helpers) + ", group " + std::to_string(c.group) + ", most " +
                 std::to_string(c.most.bytes) + " bytes and " + std::to_string(c.most.files) + " files");
    constexpr size_t kCount = 300;
    // What the test sees in use: counted after the budget admits an index
    // and given back before the caller asks for the next one, so never more
    // than the budget's own count.
    std::atomic<size_t> bytes = 0, files = 0, most_bytes = 0, most_files = 0;
    {
      OrderedWork<size_t> work(
          kCount, c.helpers, kCount,
          [&](size_t i) {
            const size_t now_bytes = bytes += load(i).bytes;
            const size_t now_files = files += load(i).files;
            for (size_t seen = most_bytes; seen < now_bytes && !most_bytes.compare_exchange_weak(seen, now_bytes);) {
            }
            for (size_t seen = most_files; seen < now_files && !most_files.compare_exchange_weak(seen, now_files);) {
            }
            return i;
          },
          c.group, {.most = c.most, .load = load});
      for (size_t i = 0; i < c.taken; ++i) {
        if (i > 0) {
          bytes -= load(i - 1).bytes;
          files -= load(i - 1).files;
        }
        ASSERT_EQ(work.Take(i), i);
      }
    }
    EXPECT_LE(most_bytes, c.most.bytes + kLargest.bytes);
    EXPECT_LE(most_files, c.most.files + kLargest.files);
  }
}

}  // namespace
}  // namespace ruv::base
