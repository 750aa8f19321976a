// Independent work spread over a few threads, the caller's among them.
#pragma once

#include <cstddef>
#include <functional>

namespace ruv::base {

// Runs fn(thread) once for every thread below n (1 when n is 0): the
// calling thread runs fn(0), and n - 1 helpers started for the call run
// fn(1) to fn(n - 1). They run at once, so fn on one thread may wait for fn
// on another, except when the system cannot start a helper: that helper's
// fn then runs on the calling thread after fn(0), so the work is done all
// the same, on fewer threads. Returns once fn has returned for every thread
// and every helper has been joined: what fn refers to need only outlive
// the call. fn must be safe to run on several threads at once; an
// exception that leaves it on a helper ends the program, as on any thread.
void RunOnThreads(unsigned n, const std::function<void(unsigned thread)>& fn);

// Runs a and b, both to the end: at once when threads > 1, a on the calling
// thread and b on a helper started for the call; otherwise a, then b, on
// the calling thread (as when the helper cannot be started). Returns once
// both have returned and the helper has been joined: what they refer to
// need only outlive the call. What a and b both touch must be safe to touch
// from two threads at once.
void RunBoth(unsigned threads, const std::function<void()>& a, const std::function<void()>& b);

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
// return at once (base::FirstFailure keeps the failure a reading in order
// would meet first, and is that mark).
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t i, unsigned thread)>& job);

}  // namespace ruv::base
