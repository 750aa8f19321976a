#include "cli/threads.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ruv::cli {
namespace {

// The processors the process may run on: threads beyond them only take
// turns on the same ones, and cost each other time in doing so.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    if (const int count = CPU_COUNT(&set); count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

unsigned workThreads() {
  constexpr unsigned kMost = 64;
  const char* value = std::getenv("RUV_THREADS");
  unsigned threads = processors();
  if (value != nullptr) {
    const char* end = value + std::strlen(value);
    unsigned pinned = 0;
    const auto [stop, error] = std::from_chars(value, end, pinned);
    if (error == std::errc() && stop == end && pinned > 0) threads = pinned;
  }
  return std::min(threads, kMost);
}

}  // namespace ruv::cli
