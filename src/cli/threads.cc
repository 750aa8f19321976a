/*
 * Picks the thread count from the processors or RUV_THREADS, then caps it.
 */
#include "cli/threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ruv::cli {

unsigned workThreads() {
  constexpr unsigned kMost = 64;
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
  const char* value = std::getenv("RUV_THREADS");
  unsigned threads = processors;
  if (value != nullptr) {
    const char* end = value + std::strlen(value);
    unsigned pinned = 0;
    const auto [stop, error] = std::from_chars(value, end, pinned);
    // "8" pins eight, while "8x", "0" and an overflowing number leave the processor count.
    if (error == std::errc() && stop == end && pinned > 0) threads = pinned;
  }
  return std::min(threads, kMost);
}

}  // namespace ruv::cli
