// Independent work spread over a few threads, the caller's among them.
#pragma once

#include <cstddef>
#include <functional>

namespace ruv::base {

// Runs job(i, thread) once for every i below count, on up to threads
// threads: the calling one and threads - 1 helpers started for the call.
// Each thread takes the lowest index not yet taken as it finishes one, so
// indexes begin in increasing order but end in any. thread, below threads,
// names the thread running the job, so that a job may use a slot of its own
// without a lock (two jobs with the same thread never run at once).
// Returns once every job has ended and every helper has been joined: what
// job refers to need only outlive the call. job must be safe to run on
// several threads at once. Nothing stops early by itself: to skip the rest
// after a failure, a job leaves a mark that the later jobs check, and they
// return at once.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t i, unsigned thread)>& job);

}  // namespace ruv::base
