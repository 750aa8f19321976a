#include "junit/importer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/file.h"
#include "base/ordered_work.h"
#include "base/output_file.h"
#include "base/path.h"
#include "events/name_table.h"
#include "junit/class_file_name.h"
#include "junit/read_junit.h"

namespace ruv::junit {
namespace {

// Spooled records wait in memory up to this size before they are written.
constexpr size_t kSpoolBuffer = 1 << 20;
// Class files for the writer thread are handed over in batches of about
// this size.
constexpr size_t kBatchBytes = 256 * 1024;
constexpr char kMethodRecord = 'M';
constexpr char kSetupRecord = 'S';

// Sizes are written seven bits a byte, low bits first, the high bit set
// on all but the last byte: most are below 128 and take one byte, which
// keeps the spool and the batches short.
size_t sizeBytes(uint64_t n) {
  size_t bytes = 1;
  for (; n >= 0x80; n >>= 7) ++bytes;
  return bytes;
}

char* writeSize(char* at, uint64_t n) {
  for (; n >= 0x80; n >>= 7) *at++ = static_cast<char>(0x80 | (n & 0x7F));
  *at++ = static_cast<char>(n);
  return at;
}

void putSize(std::string& out, uint64_t n) {
  char bytes[10];
  out.append(bytes, static_cast<size_t>(writeSize(bytes, n) - bytes));
}

// A size of eight bytes, for one that is filled in later.
void putFixedSize(std::string& out, uint64_t n) {
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  out.append(bytes, sizeof n);
}

void putString(std::string& out, std::string_view s) {
  putSize(out, s.size());
  out.append(s);
}

// Writes what putSize and putString would append into room made for it
// beforehand, so that a record is appended in one go.
class RecordWriter {
 public:
  explicit RecordWriter(char* at) : at_(at) {}
  static size_t SizeBytes(uint64_t n) { return sizeBytes(n); }
  static size_t StringBytes(std::string_view s) { return sizeBytes(s.size()) + s.size(); }
  void tag(char c) { *at_++ = c; }
  void size(uint64_t n) { at_ = writeSize(at_, n); }
  void string(std::string_view s) {
    size(s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }

 private:
  char* at_;
};

// Reads back what putSize, putFixedSize and putString wrote; the spool is
// the importer's own file, so its records are whole.
class SpoolReader {
 public:
  explicit SpoolReader(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return bytes_.empty(); }
  char tag() {
    const char c = bytes_.front();
    bytes_.remove_prefix(1);
    return c;
  }
  uint64_t size() {
    uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes_.front());
      bytes_.remove_prefix(1);
      n |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return n;
    }
  }
  uint64_t fixedSize() {
    uint64_t n;
    std::memcpy(&n, bytes_.data(), sizeof n);
    bytes_.remove_prefix(sizeof n);
    return n;
  }
  std::string_view view() { return take(size()); }
  // What putFixedSize gave the size of.
  std::string_view fixedView() { return take(fixedSize()); }
  std::string string() { return std::string(view()); }

 private:
  std::string_view take(uint64_t n) {
    const std::string_view s = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return s;
  }

  std::string_view bytes_;
};

// A run of a class's records in the spool, [begin, end).
struct Extent {
  uint64_t begin;
  uint64_t end;
};

// A class's record decoded from the spool, and what the next decode
// reuses: with their strings and lists kept, the records of most classes
// fit where the last one's were.
struct Decoded {
  std::string bytes;  // the spool form read back
  report::PerClassJSON record;
  std::vector<report::MethodJSON> spareMethods;  // beyond the last record's count
  events::MethodNamer names;
};

// Where the current file put a class's file: created in the module
// directory, or staged to replace the file there.
enum class Placed : uint8_t { kCreated, kStaged };

struct ClassEntry {
  std::string package;
  std::string name;
  std::string fileName;
  std::vector<Extent> extents;
  uint64_t lastFile = 0;  // the serial of the last file that named the class
  uint64_t writtenIn = 0;  // the serial of the last file that wrote the class's file
  Placed placed = Placed::kStaged;  // where that file went
  bool changed = false;    // records came after that write
};

uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>()(name); }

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

  explicit ClassFileThread(Write write) : write_(std::move(write)), thread_([this] { work(); }) {}
  ~ClassFileThread() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ClassFileThread(const ClassFileThread&) = delete;
  ClassFileThread& operator=(const ClassFileThread&) = delete;

  // Hands over a batch; waits while too many bytes wait. After a failure,
  // batches are dropped until the next Drain. Returns an empty string for
  // the next batch, with the room of one written before when there is one:
  // reused, its pages are not faulted in again.
  std::string Push(std::string batch) {
    std::unique_lock lock(mutex_);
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

  // Waits until every batch handed over is written, then returns the
  // classes whose files were created in the module directory and the first
  // failure, and starts afresh.
  std::pair<std::vector<size_t>, base::Status> Drain() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return batches_.empty() && !busy_; });
    base::Status status;
    if (error_) status = base::Fail(std::move(*error_));
    error_.reset();
    return {std::exchange(created_, {}), std::move(status)};
  }

 private:
  static constexpr size_t kWaitingBytes = 4 * 1024 * 1024;

  void work() {
    std::vector<size_t> created;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
      if (batches_.empty()) return;
      std::string batch = std::move(batches_.front());
      batches_.pop_front();
      waitingBytes_ -= batch.size();
      busy_ = true;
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

  const Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a batch is ready, or the writer stops
  std::condition_variable room_;  // a batch was taken or written
  std::deque<std::string> batches_;  // handed over, not yet taken
  std::vector<std::string> spares_;  // written, for the next batches
  size_t waitingBytes_ = 0;          // the size of batches_
  bool busy_ = false;                // a batch is being written
  bool stopping_ = false;
  std::optional<base::Error> error_;  // the first failure since the last Drain
  std::vector<size_t> created_;       // classes whose files were created in the module directory
  std::thread thread_;
};

}  // namespace

class Importer::Impl : public JUnitSink {
 public:
  Impl(std::string moduleDir, std::string stagingDir, ClassWriter write, unsigned helpers, base::File spoolOut,
       base::File spoolIn)
      : moduleDir_(std::move(moduleDir)),
        stagingDir_(std::move(stagingDir)),
        write_(std::move(write)),
        helpers_(helpers),
        spoolOut_(std::move(spoolOut)),
        spoolIn_(std::move(spoolIn)) {
    // Class files are made by name in the two directories when they open;
    // otherwise by their whole paths.
    if (auto dir = base::File::OpenDirectoryPath(moduleDir_)) {
      moduleDirFile_.emplace(std::move(*dir));
      moduleFd_ = moduleDirFile_->fd();
    }
    if (auto dir = base::File::OpenDirectoryPath(stagingDir_)) {
      stagingDirFile_.emplace(std::move(*dir));
      stagingFd_ = stagingDirFile_->fd();
    }
    // Names the directory does not hold can be created in place. Without a
    // listing every class file is staged.
    if (auto entries = base::ListDir(moduleDir_); entries) {
      listed_ = true;
      for (const base::DirEntry& entry : *entries) present_.insert(nameHash(entry.name));
    }
    // With helpers, a thread of its own writes the class files finished
    // while a file is read.
    if (helpers_ > 0) {
      writer_ = std::make_unique<ClassFileThread>(
          [this](std::string_view batch, std::vector<size_t>& created) { return writeBatch(batch, created); });
    }
  }

  ~Impl() override {
    writer_.reset();
    (void)spoolOut_.Close();
    (void)spoolIn_.Close();
    ::unlink(spoolPath(stagingDir_).c_str());
    ::rmdir(stagingDir_.c_str());
  }

  static std::string spoolPath(std::string_view stagingDir) { return base::JoinPath(stagingDir, "spool"); }

  base::Result<size_t> ImportFile(std::string_view path) {
    auto file = base::File::OpenForReading(path);
    if (!file) return base::Fail(std::move(file.error()));
    ++fileSerial_;
    touched_.clear();
    last_.reset();  // a class is touched once per file
    runError_.reset();
    const uint64_t start = spoolSize();
    auto read = ReadJUnit(*file, *this);
    (void)file->Close();
    if (read) finishRun();
    // A run the file broke off is not handed to the writer thread.
    if (runHeld_) batch_.resize(runStart_);
    last_.reset();
    runHeld_ = false;
    const base::Status early = drainWriter();
    base::Status status = read;
    if (status && runError_) status = base::Fail(std::move(*runError_));
    if (status) status = early;
    if (status) status = flush();
    if (status) status = writeTouched();
    if (!status) {
      unplace();
      rollback(start);
      return base::Fail(std::move(status.error()));
    }
    for (const size_t id : touched_) present_.insert(nameHash(classes_[id].fileName));
    return touched_.size();
  }

  size_t ClassId(std::string_view package, std::string_view className) override {
    // Test cases of one class mostly come together: the class of the last
    // one needs no look-up.
    if (last_ && package == classes_[*last_].package && className == classes_[*last_].name) return *last_;
    // The key is made in a string kept for it, and copied for a new class.
    key_ = std::to_string(package.size());
    key_ += ':';
    key_.append(package);
    key_.append(className);
    auto [it, added] = ids_.try_emplace(key_, classes_.size());
    if (added) {
      ClassEntry entry;
      entry.package = package;
      entry.name = className;
      entry.fileName = uniqueFileName(package, className);
      classes_.push_back(std::move(entry));
    }
    ClassEntry& entry = classes_[it->second];
    if (entry.lastFile != fileSerial_) {
      entry.lastFile = fileSerial_;
      touched_.push_back(it->second);
    }
    finishRun();
    last_ = it->second;
    // Records of a class met for the first time are kept in memory too,
    // to write its file from them when its run of test cases ends; after
    // a failure to write one, no more are.
    runHeld_ = entry.extents.empty() && !runError_;
    if (runHeld_) openRun(entry);
    return it->second;
  }

  void Setup(size_t classId, std::string_view name, std::string_view value) override {
    const uint64_t begin = spoolSize();
    buffer_.push_back(kSetupRecord);
    putString(buffer_, name);
    putString(buffer_, value);
    hold(classId, begin);
    added(classId, begin);
  }

  void Method(size_t classId, report::MethodJSON method) override { LendMethod(classId, method); }

  void LendMethod(size_t classId, const report::MethodJSON& method) override {
    const uint64_t begin = spoolSize();
    using W = RecordWriter;
    size_t size = 2 + W::StringBytes(method.MethodName) + W::StringBytes(method.DisplayName) +
                  W::StringBytes(method.ExceptionText) + W::SizeBytes(method.Labels.size());
    for (const report::LabelJSON& label : method.Labels) {
      size += W::StringBytes(label.Type) + W::StringBytes(label.Text) + W::SizeBytes(label.Details.size());
      for (const std::string& detail : label.Details) size += W::StringBytes(detail);
    }
    const size_t at = buffer_.size();
    // The library of g++ 12 may offer the callback more room than asked
    // for; the record goes at at all the same.
    buffer_.resize_and_overwrite(at + size, [&](char* data, size_t) {
      W out(data + at);
      out.tag(kMethodRecord);
      out.string(method.MethodName);
      out.string(method.DisplayName);
      out.tag(method.Success ? (*method.Success ? 't' : 'f') : 'n');
      out.string(method.ExceptionText);
      out.size(method.Labels.size());
      for (const report::LabelJSON& label : method.Labels) {
        out.string(label.Type);
        out.string(label.Text);
        out.size(label.Details.size());
        for (const std::string& detail : label.Details) out.string(detail);
      }
      return at + size;
    });
    hold(classId, begin);
    added(classId, begin);
  }

 private:
  uint64_t spoolSize() const { return flushed_ + buffer_.size(); }

  // Whether the records of the class go to batch_ as well.
  bool holds(size_t classId) const { return runHeld_ && last_ == classId; }

  // Starts the run of the class last_ in batch_, in the form the writer
  // thread reads: the class, then the size of its records, which finishRun
  // fills in once the records follow. Written in place, the records are
  // copied once.
  void openRun(const ClassEntry& entry) {
    runStart_ = batch_.size();
    putSize(batch_, *last_);
    putString(batch_, entry.fileName);
    putString(batch_, entry.package);
    putString(batch_, entry.name);
    runRecords_ = batch_.size();
    putFixedSize(batch_, 0);
  }

  // Keeps a copy of the spool form of the record of the class that begins
  // at begin when the run holds the class's records.
  void hold(size_t classId, uint64_t begin) {
    if (holds(classId)) batch_.append(std::string_view(buffer_).substr(begin - flushed_));
  }

  // Hands batch_ to the writer thread and starts the next one with room
  // for a whole batch, so that it is not copied as it grows.
  void pushBatch() {
    batch_ = writer_->Push(std::move(batch_));
    if (batch_.capacity() < 2 * kBatchBytes) batch_.reserve(2 * kBatchBytes);
  }

  // Writes the file of the class of the run that ends, when the run holds
  // all its records: a class met for the first time whose test cases come
  // together is written once, from memory, while the file is still read.
  void finishRun() {
    if (!last_ || !runHeld_ || runError_) return;
    runHeld_ = false;
    ClassEntry& entry = classes_[*last_];
    claim(entry);
    const uint64_t size = batch_.size() - runRecords_ - sizeof size;
    std::memcpy(batch_.data() + runRecords_, &size, sizeof size);
    if (writer_) {
      if (batch_.size() >= kBatchBytes) pushBatch();
      return;
    }
    // Without a writer thread the run is written here, and at once.
    std::vector<size_t> created;
    if (auto written = writeBatch(std::string_view(batch_).substr(runStart_), created); written) {
      entry.placed = created.empty() ? Placed::kStaged : Placed::kCreated;
    } else {
      runError_ = std::move(written.error());
    }
    batch_.resize(runStart_);
  }

  // Waits for the files of the runs handed to the writer thread and notes
  // where they went; returns the first failure.
  base::Status drainWriter() {
    if (!writer_) return {};
    if (!batch_.empty()) pushBatch();
    auto created = writer_->Drain();
    for (const size_t id : created.first) classes_[id].placed = Placed::kCreated;
    return created.second;
  }

  void added(size_t classId, uint64_t begin) {
    ClassEntry& entry = classes_[classId];
    if (entry.writtenIn == fileSerial_) entry.changed = true;
    std::vector<Extent>& extents = entry.extents;
    if (!extents.empty() && extents.back().end == begin) {
      extents.back().end = spoolSize();
    } else {
      extents.push_back({begin, spoolSize()});
    }
    // A write error stays in the stream's state until the file ends, where
    // flush() reports it again.
    if (buffer_.size() >= kSpoolBuffer) (void)flush();
  }

  base::Status flush() {
    if (!spoolError_ && !buffer_.empty()) {
      if (auto w = spoolOut_.Write(buffer_); !w) {
        spoolError_ = w.error();
      } else {
        flushed_ += buffer_.size();
        buffer_.clear();
      }
    }
    if (spoolError_) return base::Fail(*spoolError_);
    return {};
  }

  // Forgets every record from offset start on: those of the file that
  // failed. Every file that succeeds ends flushed, so start is where the
  // spool ended before the file, and anything written after it, even in
  // part, is cut off.
  void rollback(uint64_t start) {
    buffer_.clear();
    spoolError_.reset();
    (void)::ftruncate(spoolOut_.fd(), static_cast<off_t>(start));
    (void)::lseek(spoolOut_.fd(), static_cast<off_t>(start), SEEK_SET);
    flushed_ = start;
    for (const size_t id : touched_) {
      std::vector<Extent>& extents = classes_[id].extents;
      while (!extents.empty() && extents.back().begin >= start) extents.pop_back();
      if (!extents.empty() && extents.back().end > start) extents.back().end = start;
    }
  }

  // The class's file name, made unique in the run should two long names
  // share their cut and hash.
  std::string uniqueFileName(std::string_view package, std::string_view className) {
    std::string name = ClassFileName(package, className);
    if (fileNames_.insert(name).second) return name;
    const std::string stem = name.substr(0, name.size() - std::string_view(".json").size());
    for (int n = 2;; ++n) {
      std::string candidate = stem + "~" + std::to_string(n) + ".json";
      if (fileNames_.insert(candidate).second) return candidate;
    }
  }

  // Reads the class's records from the spool into scratch.
  base::Status load(const ClassEntry& entry, Decoded& scratch) {
    std::string& bytes = scratch.bytes;
    bytes.clear();
    for (const Extent& e : entry.extents) {
      const size_t at = bytes.size();
      const size_t size = e.end - e.begin;
      bytes.resize(at + size);
      auto n = spoolIn_.ReadAt(bytes.data() + at, size, e.begin);
      if (!n) return base::Fail(std::move(n.error()));
      if (*n < size) return base::Fail(base::Error::FromErrno("read", spoolIn_.path(), EIO));
    }
    decode(entry.package, entry.name, bytes, scratch);
    return {};
  }

  // Makes scratch.record the record of a class from the spool form of its
  // records.
  static void decode(std::string_view package, std::string_view className, std::string_view bytes,
                     Decoded& scratch) {
    report::PerClassJSON& record = scratch.record;
    record.PackageName = package;
    record.ClassName = className;
    record.DisplayName = className;
    record.SetupData.clear();
    if (!record.Methods) record.Methods.emplace();
    std::vector<report::MethodJSON>& methods = *record.Methods;
    size_t count = 0;
    events::MethodNamer& names = scratch.names;
    names.Clear();
    SpoolReader in(bytes);
    while (!in.done()) {
      if (in.tag() == kSetupRecord) {
        const std::string_view name = in.view();
        record.SetupData.insert_or_assign(std::string(name), in.string());
        continue;
      }
      if (count == methods.size()) {
        if (scratch.spareMethods.empty()) {
          methods.emplace_back();
        } else {
          methods.push_back(std::move(scratch.spareMethods.back()));
          scratch.spareMethods.pop_back();
        }
      }
      report::MethodJSON& method = methods[count++];
      names.AssignTo(in.view(), method.MethodName);
      method.DisplayName = in.view();
      const char success = in.tag();
      method.Success.reset();
      if (success != 'n') method.Success = success == 't';
      method.ExceptionText = in.view();
      method.Labels.resize(in.size());
      for (report::LabelJSON& label : method.Labels) {
        label.Type = in.view();
        label.Text = in.view();
        label.Details.resize(in.size());
        for (std::string& detail : label.Details) detail = in.view();
      }
    }
    // The methods of a larger class wait for the next one; no methods is no list.
    for (size_t i = count; i < methods.size(); ++i) scratch.spareMethods.push_back(std::move(methods[i]));
    methods.resize(count);
    if (count == 0) record.Methods.reset();
  }

  // Writes the class files of a batch that finishRun() made; runs on the
  // writer thread, or on the reading one when there is none.
  base::Status writeBatch(std::string_view batch, std::vector<size_t>& created) const {
    SpoolReader in(batch);
    while (!in.done()) {
      const size_t id = in.size();
      const std::string fileName = in.string();
      const std::string_view package = in.view();
      const std::string_view className = in.view();
      decode(package, className, in.fixedView(), writerScratch_);
      auto placed = writeClassFile(fileName, writerScratch_.record, std::nullopt);
      if (!placed) return base::Fail(std::move(placed.error()));
      if (*placed == Placed::kCreated) created.push_back(id);
    }
    return {};
  }

  // Writes the classes of the file just read whose files are not written
  // yet or have changed since, on the helpers too, then moves the staged
  // ones into the module directory.
  base::Status writeTouched() {
    std::vector<size_t> pending;
    std::vector<std::optional<Placed>> known;  // where a class written before in the file went
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.writtenIn == fileSerial_ && !entry.changed) continue;
      pending.push_back(id);
      known.push_back(claim(entry) ? std::nullopt : std::optional<Placed>(entry.placed));
    }
    std::vector<std::optional<Placed>> placed(pending.size());
    base::Status status;
    {
      base::OrderedWork<base::Status> work(pending.size(), helpers_, 2 * size_t{helpers_}, [&](size_t i) {
        const ClassEntry& entry = classes_[pending[i]];
        // One for each thread that runs this, kept for the next class.
        thread_local Decoded scratch;
        if (auto loaded = load(entry, scratch); !loaded) return loaded;
        auto where = writeClassFile(entry.fileName, scratch.record, known[i]);
        if (!where) return base::Status(base::Fail(std::move(where.error())));
        placed[i] = *where;
        return base::Status();
      });
      for (size_t i = 0; i < pending.size() && status; ++i) status = work.Take(i);
    }  // the helpers have stopped
    for (size_t i = 0; i < pending.size(); ++i) {
      if (placed[i]) classes_[pending[i]].placed = *placed[i];
    }
    if (!status) return status;
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.placed != Placed::kStaged) continue;
      const fileAt from = placeOf(Placed::kStaged, entry.fileName);
      const fileAt to = placeOf(Placed::kCreated, entry.fileName);
      if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
        return base::Fail(base::Error::FromErrno("rename", base::JoinPath(stagingDir_, entry.fileName), errno));
      }
      entry.writtenIn = 0;  // moved: a later failure leaves it, as it leaves every file moved before
    }
    return {};
  }

  // Notes, on the reading thread, that the class's file is written for the
  // current file; whether for the first time in it. Until the write says
  // otherwise the file counts as staged, which a failure removes harmlessly.
  bool claim(ClassEntry& entry) {
    entry.changed = false;
    if (entry.writtenIn == fileSerial_) return false;
    entry.writtenIn = fileSerial_;
    entry.placed = Placed::kStaged;
    return true;
  }

  // Writes a class's file named name for the current file, to the place
  // known from an earlier write in the same file, or else straight into the
  // module directory when no file of that name is there (a failure of the
  // file simply removes it again) and otherwise into the staging directory,
  // from where it replaces its file once the whole file succeeded. Returns
  // where it went; a write that fails leaves nothing. Safe on any thread.
  base::Result<Placed> writeClassFile(const std::string& name, const report::PerClassJSON& record,
                                      std::optional<Placed> known) const {
    auto produce = [&](base::ByteSink& out) { return write_(out, record); };
    const std::string target = base::JoinPath(moduleDir_, name);
    if (!known && listed_ && !present_.contains(nameHash(name))) {
      const fileAt created = placeOf(Placed::kCreated, name);
      if (auto out = base::File::CreateNewAt(created.dir, created.name, target)) {
        auto written = produce(*out);
        auto closed = out->Close();
        if (!written || !closed) ::unlinkat(created.dir, created.name.c_str(), 0);
        if (!written) return base::Fail(base::Error::Wrap("writing " + target, std::move(written.error())));
        if (!closed) return base::Fail(base::Error::Wrap("closing " + target, std::move(closed.error())));
        return Placed::kCreated;
      }
    }
    const Placed where = known.value_or(Placed::kStaged);
    const std::string path = where == Placed::kCreated ? target : base::JoinPath(stagingDir_, name);
    const fileAt file = placeOf(where, name);
    if (auto written = base::writeToFileAt(file.dir, file.name, path, produce); !written) {
      return base::Fail(std::move(written.error()));
    }
    return where;
  }

  // Removes the files that the current file's classes were written to.
  void unplace() {
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.writtenIn != fileSerial_) continue;
      entry.writtenIn = 0;
      const fileAt file = placeOf(entry.placed, entry.fileName);
      ::unlinkat(file.dir, file.name.c_str(), 0);
    }
  }

  // A class file named name in the module directory (created) or the
  // staging directory (staged): the directory's descriptor and the name
  // relative to it, or AT_FDCWD and the whole path where it did not open.
  struct fileAt {
    int dir;
    std::string name;
  };
  fileAt placeOf(Placed where, const std::string& name) const {
    const bool inModule = where == Placed::kCreated;
    const int dir = inModule ? moduleFd_ : stagingFd_;
    return {dir, dir == AT_FDCWD ? base::JoinPath(inModule ? moduleDir_ : stagingDir_, name) : name};
  }

  std::string moduleDir_;
  std::string stagingDir_;
  std::optional<base::File> moduleDirFile_;  // the module directory, open to make files in it by name
  std::optional<base::File> stagingDirFile_;
  int moduleFd_ = AT_FDCWD;   // its descriptor, or AT_FDCWD where it did not open
  int stagingFd_ = AT_FDCWD;
  ClassWriter write_;
  unsigned helpers_;
  base::File spoolOut_;
  base::File spoolIn_;
  std::string buffer_;     // records not yet written to the spool
  uint64_t flushed_ = 0;   // bytes written to the spool
  std::optional<base::Error> spoolError_;
  std::unordered_map<std::string, size_t> ids_;  // class key to index in classes_
  std::string key_;                              // the key looked up last
  std::vector<ClassEntry> classes_;
  std::unordered_set<std::string> fileNames_;
  uint64_t fileSerial_ = 0;
  std::vector<size_t> touched_;  // the classes the current file named, in order
  std::optional<size_t> last_;   // the class the current file named last
  bool runHeld_ = false;         // batch_ holds every record of class last_
  std::string batch_;            // runs not yet handed to the writer thread, the last one perhaps open
  size_t runStart_ = 0;          // where the run of class last_ begins in batch_, when held there
  size_t runRecords_ = 0;        // where the size of its records is in batch_
  std::optional<base::Error> runError_;  // the first failure to write a class as its run ended
  bool listed_ = false;          // present_ was read from the module directory
  std::unordered_set<uint64_t> present_;  // hashes of the names the module directory holds
  std::unique_ptr<ClassFileThread> writer_;  // writes files as runs end; none without helpers
  mutable Decoded writerScratch_;  // for the records of the runs in batches
};

base::Result<std::unique_ptr<Importer>> Importer::Create(std::string moduleDir, ClassWriter write, unsigned helpers) {
  std::string pattern = base::JoinPath(moduleDir, ".import-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    return base::Fail(base::Error::FromErrno("mkdtemp", pattern, errno));
  }
  const std::string spool = Impl::spoolPath(pattern);
  auto out = base::File::Create(spool);
  if (!out) {
    ::rmdir(pattern.c_str());
    return base::Fail(std::move(out.error()));
  }
  auto in = base::File::OpenForReading(spool);
  if (!in) {
    (void)out->Close();
    ::unlink(spool.c_str());
    ::rmdir(pattern.c_str());
    return base::Fail(std::move(in.error()));
  }
  auto impl = std::make_unique<Impl>(std::move(moduleDir), std::move(pattern), std::move(write), helpers,
                                     std::move(*out), std::move(*in));
  return std::unique_ptr<Importer>(new Importer(std::move(impl)));
}

Importer::Importer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Importer::~Importer() = default;

base::Result<size_t> Importer::ImportFile(std::string_view path) { return impl_->ImportFile(path); }

}  // namespace ruv::junit
