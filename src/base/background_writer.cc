/*
 * One chunk at a time passes between the owner and the writer's thread: Hand sets busy_, run
 * writes and clears it, and both sides wait on changed_ under mutex_.
 */
#include "base/background_writer.h"

namespace ruv::base {

BackgroundWriter::BackgroundWriter(ByteSink& out) : out_(out), thread_([this](std::stop_token stop) { run(stop); }) {}

BackgroundWriter::~BackgroundWriter() {
  std::unique_lock lock(mutex_);
  (void)wait(lock);
}

void BackgroundWriter::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!changed_.wait(lock, stop, [&] { return busy_; })) return;
    const std::string_view chunk = chunk_;
    // The write runs unlocked; busy_ stays true, so Hand cannot replace chunk_ meanwhile.
    lock.unlock();
    Status written = out_.Write(chunk);
    lock.lock();
    outcome_ = std::move(written);
    busy_ = false;
    changed_.notify_all();
  }
}

Status BackgroundWriter::wait(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return !busy_; });
  return outcome_;
}

Status BackgroundWriter::Hand(std::string_view chunk) {
  std::unique_lock lock(mutex_);
  // A failure returns before busy_ is set, so run never overwrites outcome_ and later calls return
  // the same failure.
  if (auto previous = wait(lock); !previous) return previous;
  chunk_ = chunk;
  busy_ = true;
  changed_.notify_all();
  return {};
}

Status BackgroundWriter::Finish() {
  std::unique_lock lock(mutex_);
  return wait(lock);
}

}  // namespace ruv::base
