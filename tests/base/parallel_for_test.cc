#include "base/parallel_for.h"

#include <atomic>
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

}  // namespace
}  // namespace ruv::base
