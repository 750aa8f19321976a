// The importer's writer thread: class files written while a file is read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

namespace ruv::junit {

// Class files for the writer thread are handed over in batches of about
// this size.
inline constexpr size_t kBatchBytes = 256 * 1024;

// Writes class files on a thread of its own, in the order they are handed
// over, so that reading goes on meanwhile. The records come in batches of
// their spool form, so that the threads meet once a batch rather than once
// a record and no memory allocated by one thread is freed by the other but
// the batch itself. Batches of at most about kWaitingBytes wait beside the
// one being written.
class ClassFileThread {
 public:
  // Writes the class files of one batch; notes the classes whose files it
  // created in the module directory.
  using Write = std::function<base::Status(std::string_view batch, std::vector<size_t>& created)>;

  explicit ClassFileThread(Write write);
  ~ClassFileThread();
  ClassFileThread(const ClassFileThread&) = delete;
  ClassFileThread& operator=(const ClassFileThread&) = delete;

  // Hands over a batch; waits while too many bytes wait. After a failure,
  // batches are dropped until the next Drain. Returns an empty string for
  // the next batch, with the room of one written before when there is one:
  // reused, its pages are not faulted in again.
  std::string Push(std::string batch);

  // Waits until every batch handed over is written, then returns the
  // classes whose files were created in the module directory and the first
  // failure, and starts afresh.
  std::pair<std::vector<size_t>, base::Status> Drain();

 private:
  static constexpr size_t kWaitingBytes = 4 * 1024 * 1024;

  void work();

  const Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;     // a batch is ready, or the writer stops
  std::condition_variable room_;     // a batch was taken or written
  std::deque<std::string> batches_;  // handed over, not yet taken
  std::vector<std::string> spares_;  // written, for the next batches
  size_t waitingBytes_ = 0;          // the size of batches_
  bool busy_ = false;                // a batch is being written
  bool stopping_ = false;
  std::optional<base::Error> error_;  // the first failure since the last Drain
  std::vector<size_t> created_;       // classes whose files were created in the module directory
  std::thread thread_;
};

}  // namespace ruv::junit
