/*
 * Passes batches from the pushing thread to one writer thread through a queue guarded by mutex_,
 * and runs write_ with the lock released. Emptied strings go back through spares_, while the first
 * error and the created classes gather until Drain takes them.
 */
#include "junit/class_file_thread.h"

namespace ruv::junit {

ClassFileThread::ClassFileThread(Write write) : write_(std::move(write)), thread_([this] { work(); }) {}

ClassFileThread::~ClassFileThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::string ClassFileThread::Push(std::string batch) {
  std::unique_lock lock(mutex_);
  // The check comes before the batch is added, so one large batch can carry waitingBytes_ past the
  // limit.
  room_.wait(lock, [&] { return waitingBytes_ < kWaitingBytes; });
  std::string next;
  if (!spares_.empty()) {
    next = std::move(spares_.back());
    spares_.pop_back();
  }
  if (error_) return next;
  waitingBytes_ += batch.size();
  batches_.push_back(std::move(batch));
  lock.unlock();
  wake_.notify_one();
  return next;
}

std::pair<std::vector<size_t>, base::Status> ClassFileThread::Drain() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return batches_.empty() && !busy_; });
  base::Status status;
  if (error_) status = base::Fail(std::move(*error_));
  error_.reset();
  return {std::exchange(created_, {}), std::move(status)};
}

void ClassFileThread::work() {
  std::vector<size_t> created;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
    // Stopping takes effect only once the queue is empty, so batches left at destruction are still
    // worked through.
    if (batches_.empty()) return;
    std::string batch = std::move(batches_.front());
    batches_.pop_front();
    waitingBytes_ -= batch.size();
    busy_ = true;
    // After a failure, queued batches are still taken but not written, which lets waiting Push and
    // Drain calls go on.
    const bool skip = error_.has_value();
    lock.unlock();
    room_.notify_all();
    base::Status status;
    if (!skip) status = write_(batch, created);
    batch.clear();
    if (batch.capacity() > 2 * kBatchBytes) batch = std::string();  // a large class's, not kept
    lock.lock();
    if (batch.capacity() > 0) spares_.push_back(std::move(batch));
    busy_ = false;
    created_.insert(created_.end(), created.begin(), created.end());
    created.clear();
    if (!status && !error_) error_ = std::move(status.error());
    room_.notify_all();
  }
}

}  // namespace ruv::junit
