// The failure a reading in order would meet first, among jobs that fail in
// any order.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace ruv::base {

// Keeps the failure at the lowest index of the jobs of a ParallelFor, so
// that the error reported is the one a reading in order would meet first,
// whatever order the jobs end in and however many threads run them.
// The contract:
// - A job for index i calls Skips(i) before its work, and returns at once
//   when it is true; a job that fails calls Offer(i, error).
// - Skips(i) is true once a failure below i has been offered: a reading in
//   order stops before i. It may still be false for a moment after such an
//   Offer on another thread; the job then does work it could have skipped,
//   and what is kept stays the same. It is never true for an index below
//   the lowest failure, so every job a reading in order would run does run.
// - Of all the failures offered, the one at the lowest index is kept (each
//   index is offered at most once).
// - Skips and Offer are safe to call from several threads at once; Take is
//   called once the jobs have ended (ParallelFor has returned).
class FirstFailure {
 public:
  bool Skips(size_t i) const { return lowest_.load(std::memory_order_relaxed) < i; }
  // Keeps error when i is below every index offered before.
  void Offer(size_t i, Error error);
  // The failure kept, or nothing when no job failed.
  std::optional<Error> Take();

 private:
  std::mutex mutex_;
  // The index of the failure kept; written under the mutex, read without it
  // by Skips, where a value a moment old only costs a job done for nothing.
  std::atomic<size_t> lowest_ = std::numeric_limits<size_t>::max();
  std::optional<Error> error_;  // guarded by mutex_
};

}  // namespace ruv::base
