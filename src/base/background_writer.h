// Writing to a stream on a thread of its own while the caller composes
// what comes next.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/stream.h"

namespace ruv::base {

// Writes the chunks handed to it to out, one at a time and in the order
// handed, each on the writer's thread while the caller goes on. After a
// write has failed nothing more is written: the stream sees exactly the
// writes a caller that wrote each chunk itself, and stopped at the first
// failure, would have made. One thread, the owner, calls Hand and Finish;
// out is used only on the writer's thread while this object lives, and
// must outlive it. An owner that returns early just destroys it: the write
// in flight ends, its outcome is dropped, and the thread is joined.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(ByteSink& out);
  // Waits for the write in flight.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Waits for the chunk handed before and returns its failure, if it
  // failed; otherwise starts writing chunk, whose bytes must stay as they
  // are until the next call.
  Status Hand(std::string_view chunk);
  // Waits for the chunk handed last; its outcome.
  Status Finish();

 private:
  void run(std::stop_token stop);
  Status wait(std::unique_lock<std::mutex>& lock);

  ByteSink& out_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::string_view chunk_;  // handed and not yet written
  bool busy_ = false;       // a chunk is handed and not yet written
  Status outcome_;          // of the writes so far
  std::jthread thread_;     // last: stopped and joined before the rest goes
};

}  // namespace ruv::base
