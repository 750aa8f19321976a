#include "base/parallel_for.h"

#include <atomic>
#include <thread>
#include <vector>

namespace ruv::base {

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& job) {
  std::atomic<size_t> next{0};
  const auto work = [&](unsigned thread) {
    for (size_t i = next++; i < count; i = next++) job(i, thread);
  };
  // After next and work: joined before they go.
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads && t < count; ++t) helpers.emplace_back(work, t);
  work(0);
}

}  // namespace ruv::base
