#include "base/work_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ruv::base {
namespace {

using namespace std::chrono_literals;

// Every job handed over is done exactly once before Wait returns, over
// several rounds, and no two jobs at once are given the same thread number.
// A Wait that returned with jobs still being done, or a thread number
// shared, shows as a wrong count or an overlap.
TEST(WorkQueue, EveryJobIsDoneOnceBeforeWaitReturnsAndThreadsKeepTheirScratch) {
  struct Case {
    unsigned threads;
    size_t most_waiting;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{1, 1000}, Case{4, 3}, Case{8, 100}}) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", most waiting " + std::to_string(c.most_waiting));
    constexpr int kJobs = 400;
    std::vector<std::atomic<int>> done(kJobs);
    std::vector<std::atomic<bool>> in_use(c.threads + 1);
    std::vector<int> scratch(c.threads + 1);  // written unguarded: tsan sees a shared thread number
    std::atomic<bool> overlap = false;
    WorkQueue<int> queue(c.threads, c.most_waiting, [&](int& job, unsigned thread) {
      if (thread > c.threads || in_use[thread].exchange(true)) {
        overlap = true;
        return Status();
      }
      scratch[thread] = job;
      if (job % 7 == 0) std::this_thread::sleep_for(50us);
      ++done[job];
      in_use[thread] = false;
      return Status();
    });
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kJobs; ++i) queue.Push(i, 1);
      ASSERT_TRUE(queue.Wait());
      for (int i = 0; i < kJobs; ++i) ASSERT_EQ(done[i], round + 1) << i;
    }
    EXPECT_FALSE(overlap);
  }
}

// A failure drops the jobs not yet begun; Wait returns the first failure
// once, and the next round runs every job again.
TEST(WorkQueue, AFailureDropsTheJobsNotBegunUntilWait) {
  for (const unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> done = 0;
    bool fail = true;
    WorkQueue<int> queue(threads, 4, [&](int& job, unsigned) {
      if (fail && job == 5) return Status(Fail("job 5: disk full"));
      if (fail && job > 5) std::this_thread::sleep_for(100us);
      ++done;
      return Status();
    });
    // Job 5's failure lands while at most most_waiting plus the threads'
    // jobs are past it; everything after those is dropped.
    for (int i = 0; i < 200; ++i) queue.Push(i, 1);
    auto failed = queue.Wait();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "job 5: disk full");
    EXPECT_LT(done, 200 - 1);
    fail = false;
    done = 0;
    for (int i = 0; i < 200; ++i) queue.Push(i, 1);
    EXPECT_TRUE(queue.Wait());
    EXPECT_EQ(done, 200);
  }
}

// Push waits while the jobs waiting beside the one being done weigh
// most_waiting or more, and goes on once a job is taken.
TEST(WorkQueue, PushWaitsWhileTheWaitingJobsWeighTooMuch) {
  std::atomic<bool> open = false;
  std::atomic<int> pushed = 0;
  WorkQueue<int> queue(1, 10, [&](int&, unsigned) {
    while (!open) std::this_thread::sleep_for(100us);
    return Status();
  });
  std::thread owner([&] {
    for (int i = 0; i < 4; ++i) {
      queue.Push(i, 6);
      ++pushed;
    }
    EXPECT_TRUE(queue.Wait());
  });
  // The first job is being done and the second waits with weight 6; the
  // third joins it (6 < 10), and the fourth must wait for room.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (pushed < 3 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pushed, 3);
  open = true;
  owner.join();
  EXPECT_EQ(pushed, 4);
}

// Destroying the queue with jobs waiting destroys them undone and waits for
// the one being done.
TEST(WorkQueue, DestroyingWithJobsWaitingDropsThemAndWaitsForTheOneBeingDone) {
  auto token = std::make_shared<int>(0);
  std::atomic<bool> started = false;
  std::atomic<int> finished = 0;
  {
    WorkQueue<std::shared_ptr<int>> queue(1, 1000, [&](std::shared_ptr<int>&, unsigned) {
      started = true;
      std::this_thread::sleep_for(20ms);
      ++finished;
      return Status();
    });
    for (int i = 0; i < 50; ++i) queue.Push(token, 1);
    while (!started) std::this_thread::sleep_for(100us);
  }
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_GE(finished, 1);
  EXPECT_LT(finished, 50);
}

}  // namespace
}  // namespace ruv::base
