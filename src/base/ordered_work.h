// Work done ahead on other threads and taken in order on the calling one.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ruv::base {

// What computing an index holds from when it begins until the caller takes
// the next index: memory and open files.
struct WorkLoad {
  size_t bytes = 0;
  size_t files = 0;
};

// A bound on the load of the work done ahead. Before it is computed, an
// index waits until its load fits beside the load of the indexes admitted
// and not yet passed by the caller, except the index the caller waits for,
// which never waits: the load stays within most plus the largest load of
// one index. A helper admits as many indexes of its group at once as fit.
struct WorkBudget {
  WorkLoad most;
  // The load of index i, asked once, on a helper thread, before the group
  // that holds i is computed; no bound when empty.
  std::function<WorkLoad(size_t)> load;
};

// Computes make(i) for every i below count on helper threads, at most window
// indexes beyond the last one taken and within budget, while the caller
// takes the results one by one in index order. Without helpers, Take
// computes make(i) itself. The results are the same whatever the number of
// helpers; only when each is computed changes.
// The contract:
// - make and budget.load run on the helpers and on the taking thread, so
//   they must be safe to call from several threads at once; what they
//   refer to must outlive this object.
// - One thread at a time calls Take, each index once and in increasing
//   order; each result is moved to that thread.
// - An early return (a caller that stops taking) leaves the helpers going
//   on ahead, within the window and the budget, until the destructor: it
//   tells them to stop, waits for each to finish the make it is in, and
//   joins them. Results not taken are destroyed with this object.
// A helper claims group indexes at a time and hands their results over
// together: when make is cheap, meeting the caller once an index costs the
// threads more in waking each other than the helpers save. For the same
// reason the caller, once it holds the lock, notes how many results from
// the one it takes on are handed over already, and takes those without the
// lock while no helper waits for free space in the window or the budget;
// the indexes it passed are released (window and budget) the next time it
// takes the lock. A helper that must wait for the budget hands over what it
// has made first, as the caller may be waiting for it.
// Each wake-up is for a thread that can go on: free space for a group in
// the window wakes one helper waiting for it, and that one wakes the next
// while free space is left; the helpers waiting for the budget are woken
// only as loads are released; and a helper admits the indexes of its group
// to the budget under one lock. Waking every waiting helper at every index
// taken cost more futex calls than logs converted.
template <typename T>
class OrderedWork {
 public:
  OrderedWork(size_t count, unsigned helpers, size_t window, std::function<T(size_t)> make, size_t group = 1,
              WorkBudget budget = {})
      : count_(count),
        window_(window),
        group_(group > 0 ? group : 1),
        make_(std::move(make)),
        budget_(std::move(budget)),
        results_(helpers > 0 ? count : 0),
        loads_(helpers > 0 && budget_.load ? count : 0) {
    for (unsigned t = 0; t < helpers && t < count; ++t) helpers_.emplace_back([this] { work(); });
  }
  ~OrderedWork() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    window_freed_.notify_all();
    budget_freed_.notify_all();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result for i; each index is taken once, in increasing order, and the
  // load of the indexes before i is released. An index no helper has begun
  // is computed here: waiting for a helper to begin it would cost the caller
  // a sleep and a wake-up.
  T Take(size_t i) {
    if (helpers_.empty()) return make_(i);
    // Handed over before the caller last looked under the lock: no helper
    // touches these results again.
    if (i < ready_ && waiting_.load(std::memory_order_acquire) == 0) return takeResult(i);
    std::unique_lock lock(mutex_);
    taken_ = i;
    for (; released_ < i && released_ < loads_.size(); ++released_) {
      used_.bytes -= loads_[released_].bytes;
      used_.files -= loads_[released_].files;
    }
    if (next_ <= i) {
      next_ = i + 1;
      wakeForFreeSpace(lock);
      return make_(i);
    }
    wakeForFreeSpace(lock);
    lock.lock();
    done_.wait(lock, [&] { return results_[i].has_value(); });
    for (ready_ = i + 1; ready_ < count_ && results_[ready_].has_value();) ++ready_;
    return takeResult(i);
  }

 private:
  void work() {
    std::vector<T> made;
    std::vector<WorkLoad> loads;  // of the group's indexes, with a budget
    for (;;) {
      size_t first = 0;
      {
        std::unique_lock lock(mutex_);
        waitForFreeSpace(lock, window_freed_, window_waiters_, [&] { return windowHasFreeSpace(); });
        if (stopping_ || next_ >= count_) return;
        first = next_;
        next_ = std::min(count_, first + group_);
        // Passed on: the next helper waiting wakes only if there is free
        // space for it too, and every one of them once there is nothing left.
        if (next_ >= count_) {
          window_freed_.notify_all();
        } else if (window_waiters_ > 0 && next_ <= taken_ + window_) {
          window_freed_.notify_one();
        }
      }
      const size_t end = std::min(count_, first + group_);
      size_t handed = first;    // the results before it are handed over
      size_t admitted = first;  // the indexes before it fit the budget
      loads.clear();
      if (!loads_.empty()) {
        for (size_t i = first; i < end; ++i) loads.push_back(budget_.load(i));
      }
      for (size_t i = first; i < end; ++i) {
        if (i == admitted && !admit(i, first, end, loads, admitted, handed, made)) return;
        made.push_back(make_(i));
      }
      {
        const std::lock_guard lock(mutex_);
        hand(handed, made);
      }
      done_.notify_one();
    }
  }

  // Admits i to the budget, and after it as many indexes below end as fit
  // at once, advancing admitted past them; loads holds the loads of the
  // indexes from first on, asked before the lock is taken. Waits until the
  // load of i fits, having handed over the results made before it; false
  // when the work stops meanwhile.
  bool admit(size_t i, size_t first, size_t end, const std::vector<WorkLoad>& loads, size_t& admitted, size_t& handed,
             std::vector<T>& made) {
    if (loads_.empty()) {
      admitted = end;
      return true;
    }
    std::unique_lock lock(mutex_);
    if (!fits(i, loads[i - first])) {
      hand(handed, made);
      done_.notify_one();
      waitForFreeSpace(lock, budget_freed_, budget_waiters_, [&] { return stopping_ || fits(i, loads[i - first]); });
      if (stopping_) return false;
    }
    for (admitted = i; admitted < end && (admitted == i || fits(admitted, loads[admitted - first])); ++admitted) {
      const WorkLoad& load = loads[admitted - first];
      used_.bytes += load.bytes;
      used_.files += load.files;
      loads_[admitted] = load;
    }
    return true;
  }

  // Whether a helper may claim the next group now, or must stop.
  bool windowHasFreeSpace() const { return stopping_ || next_ >= count_ || next_ <= taken_ + window_; }

  // Wakes the helpers that the caller's move to taken_ lets go on, and
  // releases the lock: one helper waiting for the window, once a whole group
  // fits (waking one at every index would wake it for nothing), and those
  // waiting for the budget, which is released index by index and lets the
  // index the caller waits for go whatever it holds.
  void wakeForFreeSpace(std::unique_lock<std::mutex>& lock) {
    const bool window = window_waiters_ > 0 && next_ < count_ &&
                        taken_ + window_ + 1 >= next_ + std::max<size_t>(1, std::min(group_, window_));
    const bool budget = budget_waiters_ > 0;
    lock.unlock();
    if (window) window_freed_.notify_one();
    if (budget) budget_freed_.notify_all();
  }

  // Whether i may begin now. The index the caller waits for may always.
  bool fits(size_t i, const WorkLoad& load) const {
    return i <= taken_ ||
           (used_.bytes + load.bytes <= budget_.most.bytes && used_.files + load.files <= budget_.most.files);
  }

  // Waits on freed, the condition variable of the window or the budget,
  // until ready(): until the caller has freed space for this helper.
  // Counted in waiters and in waiting_ meanwhile, so that the caller takes
  // the lock and frees the space; with mutex_ held.
  template <typename Ready>
  void waitForFreeSpace(std::unique_lock<std::mutex>& lock, std::condition_variable& freed, size_t& waiters,
                        Ready ready) {
    if (ready()) return;
    ++waiters;
    waiting_.fetch_add(1, std::memory_order_release);
    freed.wait(lock, ready);
    waiting_.fetch_sub(1, std::memory_order_release);
    --waiters;
  }

  T takeResult(size_t i) {
    T result = std::move(*results_[i]);
    results_[i].reset();
    return result;
  }

  // Moves made into the results from index handed on; with mutex_ held.
  void hand(size_t& handed, std::vector<T>& made) {
    for (T& result : made) results_[handed++] = std::move(result);
    made.clear();
  }

  const size_t count_;
  const size_t window_;
  const size_t group_;
  const std::function<T(size_t)> make_;
  const WorkBudget budget_;
  std::mutex mutex_;
  std::condition_variable window_freed_;  // a place in the window of indexes in flight is free, or the work stops
  std::condition_variable budget_freed_;  // a load was released, or the work stops
  std::condition_variable done_;          // a result is ready, for the caller
  std::vector<std::optional<T>> results_;
  std::vector<WorkLoad> loads_;        // of each index begun, with a budget
  WorkLoad used_;                      // of the indexes begun and not yet released
  size_t released_ = 0;                // the indexes before it are released
  size_t next_ = 0;                    // the next index to compute
  size_t taken_ = 0;                   // the last index taken under the lock
  size_t ready_ = 0;                   // the caller's own: results below it are handed over
  size_t window_waiters_ = 0;          // helpers waiting on window_freed_
  size_t budget_waiters_ = 0;          // helpers waiting on budget_freed_
  std::atomic<unsigned> waiting_ = 0;  // both of them; changed under the lock
  bool stopping_ = false;
  // Last, so that the helpers are joined before anything they use goes.
  std::vector<std::jthread> helpers_;
};

}  // namespace ruv::base
