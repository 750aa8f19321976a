#include "events/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "events/event_line.h"
#include "events/parse_events.h"
#include "report/json_text.h"
#include "report/name_table.h"

namespace ruv::events {
namespace {

using namespace std::string_view_literals;

// Text is handed on in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 20;

using report::AppendJSONParts;
using report::AppendJSONString;
using report::JSONLiteral;

// What a line tells the methods' text, with its texts.
struct methodEvent {
  Keyword keyword = Keyword::kNone;
  std::string_view first;   // a method's final name, a step's type, a FAILED or STDERR text
  std::string_view second;  // a method's display name, a step's text
};

// Turns lines into the events of the methods' text, naming the methods.
class eventReader {
 public:
  // The line's event; false for a line that the methods' text ignores.
  bool read(std::string_view line, methodEvent& event) {
    const EventLine e = ReadEventLine(line);
    switch (e.keyword) {
      case Keyword::kMethod:
        names_.AssignTo(e.part2, name_);
        event = {e.keyword, name_, e.part3 ? *e.part3 : e.part2};
        return true;
      case Keyword::kStep: event = {e.keyword, e.word, e.part2}; return true;
      case Keyword::kPassed:
      case Keyword::kFailed:
      case Keyword::kStderr: event = {e.keyword, e.part2, {}}; return true;
      default: return false;
    }
  }

 private:
  report::MethodNamer names_;
  std::string name_;  // the last method's final name
};

// The methods of one log as JSON text, in the layout of the per-class file,
// built line by line. A method's outcome and failure text stand before its
// steps, so each method is appended whole when the next one starts; its
// steps wait as text meanwhile.
class methodsText {
 public:
  explicit methodsText(std::string& out) : out_(out) {}

  // Applies one event to the text.
  void apply(const methodEvent& event) {
    switch (event.keyword) {
      case Keyword::kMethod:
        finishMethod();
        name_ = event.first;
        display_ = event.second;
        current_ = true;
        return;
      case Keyword::kStep:
        if (!current_) return;
        AppendJSONParts(
            labels_, labels_.empty() ? "\n        {\n          \"type\": "sv : ",\n        {\n          \"type\": "sv,
            JSONLiteral{event.first}, ",\n          \"text\": "sv, JSONLiteral{event.second}, "\n        }"sv);
        return;
      case Keyword::kPassed:
        if (current_) passed_ = true;
        return;
      case Keyword::kFailed:
        if (!current_) return;
        failed_ = true;
        addException(event.first);
        return;
      case Keyword::kStderr:
        if (current_) addException(event.first);
        return;
      default: return;
    }
  }

  // Appends the last method and ends the list, or writes null for a log
  // without methods.
  void finish() {
    finishMethod();
    out_ += any_ ? "\n  ]"sv : "null"sv;
  }

 private:
  void addException(std::string_view text) {
    if (exception_lines_++ > 0) exceptions_.push_back('\n');
    exceptions_.append(text);
  }

  void finishMethod() {
    if (!current_) return;
    AppendJSONParts(out_, any_ ? ",\n    {\n      \"methodName\": "sv : "[\n    {\n      \"methodName\": "sv,
                    JSONLiteral{name_}, ",\n      \"displayName\": "sv, JSONLiteral{display_});
    any_ = true;
    if (failed_) {
      out_ += ",\n      \"success\": false"sv;
      if (!exceptions_.empty()) {
        out_ += ",\n      \"exceptionText\": "sv;
        AppendJSONString(out_, exceptions_);
      }
    } else if (passed_) {
      out_ += ",\n      \"success\": true"sv;
    }
    if (!labels_.empty()) {
      out_ += ",\n      \"labels\": ["sv;
      out_ += labels_;
      out_ += "\n      ]"sv;
    }
    out_ += "\n    }"sv;
    current_ = passed_ = failed_ = false;
    labels_.clear();
    exceptions_.clear();
    exception_lines_ = 0;
  }

  std::string& out_;
  bool any_ = false;      // a method has been appended
  bool current_ = false;  // a METHOD line has been read
  // The current method; the strings keep their room from method to method.
  std::string name_;
  std::string display_;
  std::string labels_;  // its steps as elements of the labels list
  bool passed_ = false;
  bool failed_ = false;
  std::string exceptions_;  // its exception lines joined by line feeds
  size_t exception_lines_ = 0;
};

}  // namespace

EventLog::EventLog(std::string_view path) : path_(path) {}

base::Result<EventLog> EventLog::Open(std::string_view path, size_t held_bytes, size_t halves_bytes) {
  // Opened without waiting for a named pipe's writer, as ParseEvents opens
  // it; a regular file reads the same in either mode, so only anything else
  // is switched back to waiting reads, which saves a call per log.
  auto file = base::File::OpenNonBlocking(path);
  if (!file) return base::Fail(base::Error::Wrap("open " + std::string(path), std::move(file.error())));
  EventLog log(path);
  struct stat st {};
  const bool known = ::fstat(file->fd(), &st) == 0;
  const bool regular = known && S_ISREG(st.st_mode);
  if (!regular) {
    if (auto blocking = file->MakeBlocking(); !blocking) {
      return base::Fail(base::Error::Wrap("open " + log.path_, std::move(blocking.error())));
    }
  }
  if (known) log.identity_.emplace(st.st_dev, st.st_ino);
  // Only a regular file can be read a second time; anything else is held
  // whatever its size.
  if (regular && static_cast<size_t>(st.st_size) > held_bytes) {
    const auto size = static_cast<size_t>(st.st_size);
    if (size < halves_bytes || !log.readThroughInHalves(file->fd(), size)) {
      LineReader reader(*file, kMaxLineBytes);
      if (auto read = log.readThrough(reader, log.setup_); !read) return base::Fail(std::move(read.error()));
    }
    log.file_ = std::move(*file);
    return log;
  }
  log.held_ = true;
  std::string& text = log.text_;
  // One byte more than the file holds, so the end is seen in the first read
  // whenever the file does not grow meanwhile.
  // The room is read into, never filled first. (The library may offer the
  // callback more room than asked for; the size asked is what is kept.)
  const auto grow = [&text](size_t size) { text.resize_and_overwrite(size, [size](char*, size_t) { return size; }); };
  grow(regular ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024);
  size_t size = 0;
  std::optional<base::Error> failed;
  for (;;) {
    if (size == text.size()) grow(2 * text.size());
    auto n = file->Read(text.data() + size, text.size() - size);
    if (!n) {
      failed = std::move(n.error());
      break;
    }
    if (*n == 0) break;
    size += *n;
  }
  text.resize(size);
  // Everything wanted has been read, so a failing close loses nothing.
  (void)file->Close();
  // A read error stands behind the lines read before it, as when the log is
  // read line by line: a line already too long is reported instead.
  LineReader reader(std::string_view(text), kMaxLineBytes);
  if (auto read = log.readThrough(reader, log.setup_); !read) return base::Fail(std::move(read.error()));
  if (failed) return base::Fail(base::Error::Wrap("scan " + log.path_, std::move(*failed)));
  return log;
}

base::Status EventLog::readThrough(LineReader& reader, std::map<std::string, std::string>& setup) const {
  auto read = reader.ForEach([&](std::string_view line) __attribute__((always_inline)) {
    if (!MayBeSetup(line)) return true;
    const EventLine event = ReadEventLine(line);
    if (event.keyword == Keyword::kSetup && event.part3) {
      setup.insert_or_assign(std::string(event.part2), std::string(*event.part3));
    }
    return true;
  });
  if (!read) return base::Fail(base::Error::Wrap("scan " + path_, std::move(read.error())));
  return {};
}

namespace {

// Reads a file by offset from begin to end (or to its end, whichever comes
// first) and leaves the descriptor's own offset alone, so that two threads
// can read two parts of one open file at once.
class fileRange : public base::ByteSource {
 public:
  fileRange(int fd, size_t begin, size_t end) : fd_(fd), at_(begin), end_(end) {}

  base::Result<size_t> Read(char* buf, size_t size) override {
    auto n = base::ReadFileAt(fd_, buf, std::min(size, end_ - at_), at_, "");
    if (n) at_ += *n;
    return n;
  }

 private:
  int fd_;
  size_t at_;
  size_t end_;
};

// Where the second half of a file of size bytes begins: just after the
// first line feed from its middle on. 0 when there is none within a line's
// length, or the file cannot be read there.
size_t secondHalfStart(int fd, size_t size) {
  const size_t middle = size / 2;
  std::string window(kMaxLineBytes, '\0');
  fileRange range(fd, middle, SIZE_MAX);
  auto n = range.Read(window.data(), window.size());
  if (!n) return 0;
  const size_t lf = std::string_view(window.data(), *n).find('\n');
  return lf == std::string_view::npos ? 0 : middle + lf + 1;
}

}  // namespace

bool EventLog::readThroughInHalves(int fd, size_t size) {
  const size_t second_start = secondHalfStart(fd, size);
  if (second_start == 0) return false;
  // The lines of each half are whole: the first ends with a line feed, and
  // the second begins after it. Set-up values of the second half come later
  // in the log, so they replace those of the first.
  std::map<std::string, std::string> second_setup;
  bool second_read = false;
  std::jthread second([&] {
    fileRange range(fd, second_start, SIZE_MAX);
    LineReader reader(range, kMaxLineBytes);
    second_read = readThrough(reader, second_setup).has_value();
  });
  fileRange range(fd, 0, second_start);
  LineReader reader(range, kMaxLineBytes);
  const bool first_read = readThrough(reader, setup_).has_value();
  second.join();
  if (!first_read || !second_read) {
    setup_.clear();
    return false;
  }
  for (auto& [name, value] : second_setup) setup_.insert_or_assign(name, std::move(value));
  halved_ = true;
  return true;
}

bool EventLog::IsFile(const std::string& path) const {
  struct stat st {};
  return identity_ && ::stat(path.c_str(), &st) == 0 && identity_->first == st.st_dev && identity_->second == st.st_ino;
}

template <typename Flush>
base::Status EventLog::produce(std::string& text, bool reader_thread, Flush flush) {
  const std::string class_name = ClassNameOf(path_);
  text += "{\n  \"packageName\": "sv;
  AppendJSONString(text, kPackageName);
  text += ",\n  \"className\": "sv;
  AppendJSONString(text, class_name);
  text += ",\n  \"displayName\": "sv;
  AppendJSONString(text, class_name);
  if (!setup_.empty()) {
    text += ",\n  \"setupData\": {"sv;
    bool first = true;
    for (const auto& [name, value] : setup_) {
      text += first ? "\n    "sv : ",\n    "sv;
      first = false;
      AppendJSONString(text, name);
      text += ": "sv;
      AppendJSONString(text, value);
    }
    text += "\n  }"sv;
  }
  text += ",\n  \"methods\": "sv;

  methodsText methods(text);
  // Applies an event, handing the text on once it has grown large.
  const auto apply = [&](const methodEvent& event) -> base::Status {
    methods.apply(event);
    return text.size() >= kFlushBytes ? flush() : base::Status{};
  };
  if (held_) {
    LineReader lines(std::string_view(text_), kMaxLineBytes);
    if (auto done = applyLines(lines, apply); !done) return done;
  } else {
    if (::lseek(file_->fd(), 0, SEEK_SET) != 0) {
      return base::Fail(base::Error::Wrap("scan " + path_, base::Error::FromErrno("seek", path_, errno)));
    }
    LineReader lines(*file_, kMaxLineBytes);
    auto done = reader_thread ? applyLinesRead(lines, apply) : applyLines(lines, apply);
    if (!done) return done;
  }
  methods.finish();
  text += "\n}\n"sv;
  return flush();
}

template <typename Apply>
base::Status EventLog::applyLines(LineReader& lines, Apply apply) {
  eventReader events;
  methodEvent event;
  base::Status applied;
  auto read = lines.ForEach([&](std::string_view line) {
    if (!events.read(line, event)) return true;
    applied = apply(event);
    return applied.has_value();
  });
  if (!applied) return applied;
  if (!read) return base::Fail(base::Error::Wrap("scan " + path_, std::move(read.error())));
  return {};
}

namespace {

// Events read on one thread and applied on another, in batches that go
// back and forth between them, so that memory holds a few batches at most.
struct eventBatch {
  // An event whose texts are offsets into bytes.
  struct stored {
    Keyword keyword;
    size_t first;
    size_t first_size;
    size_t second;
    size_t second_size;
  };

  void add(const methodEvent& event) {
    const size_t first = bytes.size();
    bytes.append(event.first);
    bytes.append(event.second);
    events.push_back({event.keyword, first, event.first.size(), first + event.first.size(), event.second.size()});
  }
  methodEvent at(size_t i) const {
    const stored& e = events[i];
    const std::string_view all(bytes);
    return {e.keyword, all.substr(e.first, e.first_size), all.substr(e.second, e.second_size)};
  }
  void clear() {
    bytes.clear();
    events.clear();
  }

  std::string bytes;
  std::vector<stored> events;
  std::optional<base::Error> error;  // reading failed after the events
  bool last = false;                 // no batch follows
};

// Batches are passed on at about this size, and so many are in use at most.
constexpr size_t kBatchBytes = 256 * 1024;
constexpr size_t kBatches = 4;

// The two queues between the threads: batches to fill and batches to apply.
class batchQueues {
 public:
  batchQueues() : batches_(kBatches) {
    for (eventBatch& batch : batches_) empty_.push_back(&batch);
  }

  // A batch to fill; null once the applying side has stopped.
  eventBatch* takeEmpty() { return take(empty_); }
  eventBatch* takeFull() { return take(full_); }
  void putEmpty(eventBatch* batch) { put(empty_, batch); }
  void putFull(eventBatch* batch) { put(full_, batch); }
  // Wakes and turns away the reading side for good.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  eventBatch* take(std::deque<eventBatch*>& queue) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !queue.empty(); });
    if (stopped_) return nullptr;
    eventBatch* batch = queue.front();
    queue.pop_front();
    return batch;
  }
  void put(std::deque<eventBatch*>& queue, eventBatch* batch) {
    {
      const std::lock_guard lock(mutex_);
      queue.push_back(batch);
    }
    changed_.notify_all();
  }

  std::vector<eventBatch> batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<eventBatch*> empty_;
  std::deque<eventBatch*> full_;
  bool stopped_ = false;
};

}  // namespace

template <typename Apply>
base::Status EventLog::applyLinesRead(LineReader& lines, Apply apply) {
  batchQueues queues;
  // Reads, splits and names; this thread builds and writes the text.
  std::jthread reader([&] {
    eventReader events;
    methodEvent event;
    eventBatch* batch = queues.takeEmpty();
    if (batch == nullptr) return;
    auto read = lines.ForEach([&](std::string_view line) {
      if (!events.read(line, event)) return true;
      batch->add(event);
      if (batch->bytes.size() >= kBatchBytes) {
        queues.putFull(batch);
        batch = queues.takeEmpty();
      }
      return batch != nullptr;
    });
    if (batch == nullptr) return;  // the applying side has stopped
    if (!read) batch->error = base::Error::Wrap("scan " + path_, std::move(read.error()));
    batch->last = true;
    queues.putFull(batch);
  });
  for (;;) {
    eventBatch* batch = queues.takeFull();
    for (size_t i = 0; i < batch->events.size(); ++i) {
      if (auto applied = apply(batch->at(i)); !applied) {
        queues.stop();
        return applied;
      }
    }
    if (batch->error) return base::Fail(std::move(*batch->error));
    if (batch->last) return {};
    batch->clear();
    queues.putEmpty(batch);
  }
}

// The text goes out from a buffer the thread keeps, so that a large log
// neither stands whole in memory nor makes a fresh buffer grow page by page.
base::Status EventLog::WriteJSON(base::ByteSink& out, bool reader_thread) {
  thread_local std::string text;
  text.clear();
  return produce(text, reader_thread, [&]() -> base::Status {
    base::Status written = out.Write(text);
    text.clear();
    return written;
  });
}

base::Status EventLog::AppendJSON(std::string& out) {
  // The text of a held log is a little over twice its size; room for that
  // at once spares growing it step by step.
  if (held_) out.reserve(out.size() + 2 * text_.size() + text_.size() / 2 + 512);
  return produce(out, false, [] { return base::Status{}; });
}

}  // namespace ruv::events
