// How many threads a command's work may use.
#pragma once

namespace ruv::cli {

// One per processor this process may run on (under taskset, say, only those
// it is bound to), unless the environment variable RUV_THREADS holds a
// number from 1 up, which pins it: tests compare a run on one thread with a
// run on several. Anything else in it is ignored. Never more than 64.
unsigned workThreads();

}  // namespace ruv::cli
