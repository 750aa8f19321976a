// Work done ahead on other threads and taken in order on the calling one.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ruv::base {

// Computes make(i) for every i below count on helper threads, at most window
// indexes beyond the last one taken, while the caller takes the results one
// by one in index order. Without helpers, Take computes make(i) itself. The
// results are the same whatever the number of helpers; only when each is
// computed changes. make must be safe to call from several threads at once.
// A helper claims group indexes at a time and hands their results over
// together: when make is cheap, meeting the caller once an index costs the
// threads more in waking each other than the helpers save.
template <typename T>
class OrderedWork {
 public:
  OrderedWork(size_t count, unsigned helpers, size_t window, std::function<T(size_t)> make, size_t group = 1)
      : count_(count),
        window_(window),
        group_(group > 0 ? group : 1),
        make_(std::move(make)),
        results_(helpers > 0 ? count : 0) {
    for (unsigned t = 0; t < helpers && t < count; ++t) helpers_.emplace_back([this] { work(); });
  }
  ~OrderedWork() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    more_.notify_all();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result for i; each index is taken once, in increasing order. An
  // index no helper has begun is computed here: waiting for a helper to
  // begin it would cost the caller a sleep and a wake-up.
  T Take(size_t i) {
    if (helpers_.empty()) return make_(i);
    std::unique_lock lock(mutex_);
    taken_ = i;
    if (next_ <= i) {
      next_ = i + 1;
      lock.unlock();
      more_.notify_all();
      return make_(i);
    }
    more_.notify_all();
    done_.wait(lock, [&] { return results_[i].has_value(); });
    T result = std::move(*results_[i]);
    results_[i].reset();
    return result;
  }

 private:
  void work() {
    std::vector<T> made;
    for (;;) {
      size_t first = 0;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return stopping_ || next_ >= count_ || next_ <= taken_ + window_; });
        if (stopping_ || next_ >= count_) return;
        first = next_;
        next_ = std::min(count_, first + group_);
      }
      for (size_t i = first; i < first + group_ && i < count_; ++i) made.push_back(make_(i));
      {
        const std::lock_guard lock(mutex_);
        for (size_t k = 0; k < made.size(); ++k) results_[first + k] = std::move(made[k]);
      }
      made.clear();
      done_.notify_all();
    }
  }

  const size_t count_;
  const size_t window_;
  const size_t group_;
  const std::function<T(size_t)> make_;
  std::mutex mutex_;
  std::condition_variable more_;  // an index was taken, or the work stops
  std::condition_variable done_;  // a result is ready
  std::vector<std::optional<T>> results_;
  size_t next_ = 0;   // the next index to compute
  size_t taken_ = 0;  // the last index taken
  bool stopping_ = false;
  // Last, so that the helpers are joined before anything they use goes.
  std::vector<std::jthread> helpers_;
};

}  // namespace ruv::base
