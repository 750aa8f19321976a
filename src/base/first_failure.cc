/*
 * Competing offers are settled under one mutex, and the surviving error is moved out once.
 */
#include "base/first_failure.h"

#include <utility>

namespace ruv::base {

void FirstFailure::Offer(size_t i, Error error) {
  const std::lock_guard lock(mutex_);
  if (i >= lowest_.load(std::memory_order_relaxed)) return;
  lowest_.store(i, std::memory_order_relaxed);
  error_ = std::move(error);
}

std::optional<Error> FirstFailure::Take() {
  const std::lock_guard lock(mutex_);
  // Leaves lowest_ as it is, so later offers at or above it are still dropped.
  return std::exchange(error_, std::nullopt);
}

}  // namespace ruv::base
