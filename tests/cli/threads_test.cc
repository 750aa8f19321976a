#include "cli/threads.h"

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace ruv::cli {
namespace {

// A process bound to fewer processors than the machine has (taskset, a
// container's share) gets as many threads as it may run on: more only take
// turns and slow each other down. RUV_THREADS still pins the count.
TEST(WorkThreads, FollowTheProcessorsTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);

  struct Case {
    const char* value;  // of RUV_THREADS, or none
    unsigned want;
  };
  const Case cases[] = {{nullptr, 1}, {"3", 3}, {"0", 1}, {"x", 1}, {"200", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("RUV_THREADS=") + c.value : std::string("RUV_THREADS unset"));
    if (c.value) {
      ::setenv("RUV_THREADS", c.value, 1);
    } else {
      ::unsetenv("RUV_THREADS");
    }
    EXPECT_EQ(workThreads(), c.want);
  }
  ::unsetenv("RUV_THREADS");
  ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(workThreads(), std::min(64, CPU_COUNT(&all)));
}

}  // namespace
}  // namespace ruv::cli
