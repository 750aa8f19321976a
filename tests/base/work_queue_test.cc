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

// A failure drops the jobs not yet begun, those waiting when it lands as
// well as those handed over later; Wait returns the first failure once, and
// the next round does every job again. Job 0 is begun first and fails only
// once every other job is handed over, and Wait, which would do waiting jobs
// itself, is called only once the failure is surely recorded: no other job
// may be done. One thread, or none, makes that order certain.
TEST(WorkQueue, AFailureDropsTheJobsNotBegunUntilWait) {
  for (const unsigned threads : {0u, 1u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> done = 0;
    std::atomic<bool> open = threads == 0;  // without threads job 0 is done inside Push
    std::atomic<bool> failing = false;
    bool fail = true;
    WorkQueue<int> queue(threads, 1000, [&](int& job, unsigned) {
      while (!open) std::this_thread::sleep_for(100us);
      if (fail && job == 0) {
        failing = true;
        return Status(Fail("job 0: disk full"));
      }
      ++done;
      return Status();
    });
    for (int i = 0; i < 200; ++i) queue.Push(i, 1);
    open = true;
    while (!failing) std::this_thread::sleep_for(100us);
    std::this_thread::sleep_for(50ms);
    auto failed = queue.Wait();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "job 0: disk full");
    EXPECT_EQ(done, 0);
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
