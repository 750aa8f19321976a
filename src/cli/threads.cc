#include "cli/threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ruv::cli {

unsigned workThreads() {
  constexpr unsigned kMost = 64;
  const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
  const char* value = std::getenv("RUV_THREADS");
  if (value == nullptr) return processors;
  const char* end = value + std::strlen(value);
  unsigned threads = 0;
  const auto [stop, error] = std::from_chars(value, end, threads);
  if (error != std::errc() || stop != end || threads == 0) return processors;
  return std::min(threads, kMost);
}

}  // namespace ruv::cli
