// Jobs handed over one by one, while their number is not known yet, and
// done on a pool of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

namespace ruv::base {

// Does the jobs its owner hands over on threads of its own while the owner
// goes on, then lets the owner wait for all of them. The jobs handed over
// before a Wait are done in any order and any number at once; after one has
// failed, the jobs not yet begun are dropped, so that the failure stops the
// work as soon as it can, and Wait returns that first failure.
// The contract:
// - One thread, the owner, calls Push and Wait; it may call them again
//   after a Wait, for the next round of jobs.
// - work runs on the threads of the queue, several at once, and on the
//   owner's in Wait, which does waiting jobs itself rather than sleep. Each
//   call names its thread: 0 to threads - 1 for the queue's, threads for the
//   owner's, so that work can keep scratch per thread, which no two jobs at
//   once share. What work refers to must outlive this object.
// - A job is moved to the thread that does it and destroyed there once
//   done; a job dropped is destroyed on the thread that drops it; never
//   under the queue's lock.
// - The jobs waiting beside those being done weigh at most about
//   most_waiting: Push waits while they weigh more.
// - Without threads, Push does the job at once, on the owner's thread.
// - An early return (an owner that destroys the queue without a Wait):
//   the jobs not begun are destroyed undone, the destructor waits for those
//   being done and joins the threads; their outcomes are dropped.
// A job handed over wakes the thread that went idle last: while jobs come
// slower than one thread does them, that one thread does them all, its
// caches warm, rather than each job waking another from the pool.
template <typename T>
class WorkQueue {
 public:
  using Work = std::function<Status(T& job, unsigned thread)>;

  WorkQueue(unsigned threads, size_t most_waiting, Work work)
      : most_waiting_(most_waiting), threads_count_(threads), work_(std::move(work)), wakes_(threads) {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this, t] { run(t); });
  }
  ~WorkQueue() {
    std::deque<Waiting> dropped;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(waiting_);
    }
    for (Wake& wake : wakes_) wake.cv.notify_one();
  }
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Hands over a job that weighs weight (its bytes, say); waits first while
  // the jobs waiting weigh most_waiting or more. Dropped when a job handed
  // over since the last Wait has failed.
  void Push(T job, size_t weight) {
    if (threads_.empty()) {
      if (!failure_) record(work_(job, 0));
      return;
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return waiting_weight_ < most_waiting_; });
    if (failure_) return;
    waiting_weight_ += weight;
    waiting_.push_back({std::move(job), weight});
    if (idle_.empty()) return;  // every thread is busy, and takes the job when done
    Wake& wake = wakes_[idle_.back()];
    idle_.pop_back();
    wake.woken = true;
    lock.unlock();
    wake.cv.notify_one();
  }

  // Does the jobs still waiting beside the threads, waits until every job
  // handed over is done, and returns the first failure among them; the
  // next round starts afresh.
  Status Wait() {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) doNext(lock, threads_count_);
    done_.wait(lock, [&] { return busy_ == 0; });
    Status status;
    if (failure_) status = Fail(std::move(*failure_));
    failure_.reset();
    return status;
  }

 private:
  struct Waiting {
    T job;
    size_t weight;
  };
  // How Push wakes one idle thread of the queue.
  struct Wake {
    std::condition_variable cv;
    bool woken = false;  // taken off idle_ by Push
  };

  // A thread of the queue: does waiting jobs until there are none, then
  // sleeps on the idle stack until Push wakes it.
  void run(unsigned thread) {
    Wake& wake = wakes_[thread];
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopping_) return;
      if (!waiting_.empty()) {
        doNext(lock, thread);
        continue;
      }
      idle_.push_back(thread);
      wake.cv.wait(lock, [&] { return stopping_ || wake.woken; });
      wake.woken = false;
    }
  }

  // Takes the first waiting job and does it, unless a job has failed, with
  // the lock released meanwhile; with mutex_ held through lock.
  void doNext(std::unique_lock<std::mutex>& lock, unsigned thread) {
    std::optional<Waiting> next(std::move(waiting_.front()));
    waiting_.pop_front();
    waiting_weight_ -= next->weight;
    const bool drop = failure_.has_value();
    ++busy_;
    lock.unlock();
    done_.notify_all();
    Status status;
    if (!drop) status = work_(next->job, thread);
    next.reset();
    lock.lock();
    --busy_;
    record(std::move(status));
    done_.notify_all();
  }

  // Keeps the first failure; with mutex_ held, or without threads.
  void record(Status status) {
    if (!status && !failure_) failure_ = std::move(status.error());
  }

  const size_t most_waiting_;
  const unsigned threads_count_;
  const Work work_;
  std::mutex mutex_;
  std::condition_variable done_;  // a job was taken or done
  std::vector<Wake> wakes_;       // one for each thread of the queue
  std::vector<unsigned> idle_;    // threads asleep and not woken, the last to sleep last
  std::deque<Waiting> waiting_;   // handed over, not yet begun
  size_t waiting_weight_ = 0;     // of waiting_
  size_t busy_ = 0;               // jobs begun and not yet done
  bool stopping_ = false;
  std::optional<Error> failure_;  // the first since the last Wait
  // Last, so that the threads are joined before anything they use goes.
  std::vector<std::jthread> threads_;
};

}  // namespace ruv::base
