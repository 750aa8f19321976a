#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ruv::base {

void RunOnThreads(unsigned n, const std::function<void(unsigned)>& fn) {
  std::vector<std::jthread> helpers;
  unsigned started = 1;  // the threads below it run fn on a thread of their own
  try {
    helpers.reserve(n > 0 ? n - 1 : 0);
    for (; started < n; ++started) helpers.emplace_back([&fn, t = started] { fn(t); });
  } catch (const std::system_error&) {
    // Out of threads: the calling thread runs the rest below.
  }
  fn(0);
  for (unsigned t = started; t < n; ++t) fn(t);
}

void RunBoth(unsigned threads, const std::function<void()>& a, const std::function<void()>& b) {
  if (threads <= 1) {
    a();
    b();
    return;
  }
  RunOnThreads(2, [&](unsigned thread) { thread == 0 ? a() : b(); });
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& job) {
  std::atomic<size_t> next{0};
  // No more threads than jobs: a helper without a job would only be started
  // and joined.
  const unsigned n = static_cast<unsigned>(std::min<size_t>(std::max(threads, 1U), std::max<size_t>(count, 1)));
  RunOnThreads(n, [&](unsigned thread) {
    for (size_t i = next++; i < count; i = next++) job(i, thread);
  });
}

}  // namespace ruv::base
