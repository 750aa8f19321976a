#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

// Every index runs once, on a thread named below the count asked for, no
// two jobs of one thread name at once, and all have ended on return.
TEST(ParallelFor, RunsEveryIndexOnceWithinTheThreads) {
  struct Case {
    size_t count;
    unsigned threads;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {3, 8}, {200, 1}, {200, 2}, {1000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", threads " + std::to_string(c.threads));
    std::vector<std::atomic<int>> calls(c.count);
    std::vector<std::atomic<int>> running(c.threads);
    std::atomic<bool> shared_name = false, out_of_range = false, off_caller = false;
    const std::thread::id caller = std::this_thread::get_id();
    ParallelFor(c.count, c.threads, [&](size_t i, unsigned thread) {
      if (thread >= c.threads) {
        out_of_range = true;
        return;
      }
      if (running[thread]++ != 0) shared_name = true;
      if (thread == 0 && std::this_thread::get_id() != caller) off_caller = true;
      ++calls[i];
      std::this_thread::yield();
      --running[thread];
    });
    EXPECT_FALSE(out_of_range);
    EXPECT_FALSE(shared_name);
    EXPECT_FALSE(off_caller);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i], 1) << i;
  }
}

// Arrives at a meeting of n threads and waits for the others, for at most
// half a minute so that a fault fails the test rather than hangs it; false
// when they did not all come.
bool meet(std::atomic<unsigned>& arrived, unsigned n) {
  ++arrived;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (arrived < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Every thread index runs once, 0 on the caller, and all n at once: each
// waits for all the others, which fewer threads could never do.
TEST(RunOnThreads, RunsEveryThreadAtOnce) {
  for (unsigned n : {0U, 1U, 2U, 5U, 16U}) {
    SCOPED_TRACE("n " + std::to_string(n));
    const unsigned want = std::max(n, 1U);
    std::vector<std::atomic<int>> calls(want + 1);
    std::atomic<unsigned> arrived = 0;
    std::atomic<bool> all_met = true, off_caller = false, out_of_range = false;
    const std::thread::id caller = std::this_thread::get_id();
    RunOnThreads(n, [&](unsigned thread) {
      if (thread >= want) {
        out_of_range = true;
        return;
      }
      ++calls[thread];
      if (thread == 0 && std::this_thread::get_id() != caller) off_caller = true;
      if (!meet(arrived, want)) all_met = false;
    });
    EXPECT_TRUE(all_met);
    EXPECT_FALSE(off_caller);
    EXPECT_FALSE(out_of_range);
    for (unsigned t = 0; t < want; ++t) EXPECT_EQ(calls[t], 1) << t;
  }
}

// Both tasks run to the end: on one thread, a then b on the caller's; on
// more, at once, b on a thread of its own (each waits for the other).
TEST(RunBoth, RunsBothTasks) {
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned threads : {0U, 1U}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::string> ran;
    std::vector<std::thread::id> on;
    RunBoth(
        threads,
        [&] {
          ran.push_back("a");
          on.push_back(std::this_thread::get_id());
        },
        [&] {
          ran.push_back("b");
          on.push_back(std::this_thread::get_id());
        });
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(on, (std::vector<std::thread::id>{caller, caller}));
  }
  for (unsigned threads : {2U, 8U}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::atomic<unsigned> arrived = 0;
    bool a_met = false, b_met = false, b_off_caller = false;
    std::thread::id a_on;
    RunBoth(
        threads,
        [&] {
          a_on = std::this_thread::get_id();
          a_met = meet(arrived, 2);
        },
        [&] {
          b_off_caller = std::this_thread::get_id() != caller;
          b_met = meet(arrived, 2);
        });
    EXPECT_TRUE(a_met);
    EXPECT_TRUE(b_met);
    EXPECT_EQ(a_on, caller);
    EXPECT_TRUE(b_off_caller);
  }
}

}  // namespace
}  // namespace ruv::base
