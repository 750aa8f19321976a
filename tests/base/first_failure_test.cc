#include "base/first_failure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel_for.h"

namespace ruv::base {
namespace {

std::string failureAt(size_t i) { return "job " + std::to_string(i) + ": failed"; }

TEST(FirstFailure, KeepsTheLowestIndexWhateverTheOrderOffered) {
  std::vector<size_t> order = {9, 2, 5, 40};
  std::sort(order.begin(), order.end());
  do {
    std::string shown;
    for (size_t i : order) shown += std::to_string(i) + " ";
    SCOPED_TRACE("offered " + shown);
    FirstFailure failure;
    for (size_t i : order) failure.Offer(i, Error(failureAt(i)));
    auto kept = failure.Take();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->message(), failureAt(2));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(FirstFailure, TakesNothingWhenNoJobFailed) {
  FirstFailure failure;
  EXPECT_FALSE(failure.Skips(0));
  EXPECT_FALSE(failure.Skips(SIZE_MAX - 1));
  EXPECT_FALSE(failure.Take().has_value());
}

// Only the indexes above the lowest failure known are skipped: the failing
// index itself and those below it still run.
TEST(FirstFailure, SkipsOnlyAboveTheLowestFailure) {
  FirstFailure failure;
  failure.Offer(5, Error(failureAt(5)));
  EXPECT_FALSE(failure.Skips(0));
  EXPECT_FALSE(failure.Skips(4));
  EXPECT_FALSE(failure.Skips(5));
  EXPECT_TRUE(failure.Skips(6));
  failure.Offer(8, Error(failureAt(8)));  // higher: changes nothing
  EXPECT_FALSE(failure.Skips(4));
  EXPECT_TRUE(failure.Skips(6));
  failure.Offer(3, Error(failureAt(3)));
  EXPECT_FALSE(failure.Skips(3));
  EXPECT_TRUE(failure.Skips(4));
  EXPECT_EQ(failure.Take()->message(), failureAt(3));
}

// Jobs of a ParallelFor that fail at seeded random indexes, on 1 to 16
// threads: the failure kept is the first one a reading in order meets, and
// every job before it ran.
TEST(FirstFailure, AgreesWithAReadingInOrder) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::mt19937 random(seed);
    const size_t count = 1 + random() % 500;
    std::vector<char> fails(count);
    for (char& f : fails) f = random() % 40 == 0;
    const auto first = static_cast<size_t>(std::find(fails.begin(), fails.end(), 1) - fails.begin());
    for (unsigned threads : {1U, 2U, 5U, 16U}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", threads " + std::to_string(threads));
      std::vector<std::atomic<int>> ran(count);
      FirstFailure failure;
      ParallelFor(count, threads, [&](size_t i, unsigned) {
        if (failure.Skips(i)) return;
        ++ran[i];
        if (i % 3 == 0) std::this_thread::yield();  // ends out of order
        if (fails[i]) failure.Offer(i, Error(failureAt(i)));
      });
      auto kept = failure.Take();
      if (first == count) {
        EXPECT_FALSE(kept.has_value());
      } else {
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->message(), failureAt(first));
      }
      for (size_t i = 0; i < std::min(first + 1, count); ++i) EXPECT_EQ(ran[i], 1) << i;
    }
  }
}

// The lower failure is offered last: its job waits until the higher one has
// offered its own (within a bound, so that a fault fails rather than hangs).
TEST(FirstFailure, KeepsTheLowerFailureOfferedLast) {
  for (unsigned threads : {2U, 8U}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    FirstFailure failure;
    std::atomic<bool> higher_offered = false, waited_out = false;
    ParallelFor(100, threads, [&](size_t i, unsigned) {
      if (failure.Skips(i)) return;
      if (i == 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!higher_offered) {
          if (std::chrono::steady_clock::now() > until) {
            waited_out = true;
            break;
          }
          std::this_thread::yield();
        }
        failure.Offer(i, Error(failureAt(i)));
      } else if (i == 60) {
        failure.Offer(i, Error(failureAt(i)));
        higher_offered = true;
      }
    });
    EXPECT_FALSE(waited_out);
    auto kept = failure.Take();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->message(), failureAt(10));
  }
}

}  // namespace
}  // namespace ruv::base
