#include "junit/importer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/file.h"
#include "base/output_file.h"
#include "base/parallel_for.h"
#include "base/path.h"
#include "base/temporary.h"
#include "base/work_queue.h"
#include "junit/class_file_name.h"
#include "junit/read_junit.h"
#include "junit/spool_records.h"
#include "record/per_class_json.h"
#include "record/written_form.h"

namespace ruv::junit {
namespace {

// Spooled records wait in memory up to this size before they are written.
constexpr size_t kSpoolBuffer = 1 << 20;
// Class files are handed to the writing threads in batches of about this
// many bytes of records, so that the threads meet once a batch rather than
// once a class.
constexpr size_t kBatchBytes = 256 * 1024;
// Batches of at most about this many bytes wait beside those being written.
constexpr size_t kWaitingBytes = 4 * 1024 * 1024;
// A method record of this size or more skips the spool's buffer and the
// batches.
constexpr size_t kLargeRecord = 4 * 1024 * 1024;

// A run of a class's records in the spool, [begin, end).
struct Extent {
  uint64_t begin;
  uint64_t end;
};

// Where the current file put a class's file: created in the module
// directory, or staged to replace the file there.
enum class Placed : uint8_t { kCreated, kStaged };

// Where a class file is to be written: created in the module directory,
// where no file of its name is (else staged), or to the place an earlier
// write in the same file chose.
enum class Aim : uint8_t { kNew, kCreated, kStaged };

// A class of the run. The writing threads read package, name and
// file_name, which never change once the entry is made, and set placed,
// which the reading thread reads only after the writing queue's Wait; the
// rest is the reading thread's alone.
struct ClassEntry {
  std::string package;
  std::string name;
  std::string file_name;
  std::vector<Extent> extents;
  uint64_t last_file = 0;           // the serial of the last file that named the class
  uint64_t written_in = 0;          // the serial of the last file that wrote the class's file
  Placed placed = Placed::kStaged;  // where that file went
  bool changed = false;             // records came after that write
};

// A class file to write: its class and its records in the spool form,
// either held in its batch or read back from the spool's extents.
struct ClassJob {
  ClassEntry* entry;
  Aim aim;
  // Every record of the class, when held: the batch's records [begin, end).
  size_t begin = 0;
  size_t end = 0;
  std::vector<Extent> extents;  // otherwise where they are in the spool
};

// Class files handed to the writing threads together. Their held records
// share one buffer, made with room for a whole batch: a string a class,
// grown record by record on the reading thread and freed on another, cost
// the import about 5% more processor time in malloc and copies.
struct ClassBatch {
  std::string records;
  std::vector<ClassJob> jobs;
};

uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>()(name); }

constexpr std::string_view kJsonExtension = ".json";
constexpr std::string_view kEventsExtension = ".events";
// The first read of a file that may be a class file: enough to see whether
// it begins as one, and most class files whole.
constexpr size_t kFirstRead = 64 * 1024;

// Whether the regular file open_name in dir (path in messages), a file
// named file_name, holds one class record exactly as WritePerClassJSON
// writes it and is named as the importer names that class's file: a file an import wrote, never a user's
// that merely ends in ".json". A file that does not begin as a class file
// costs one read. buffer is the caller's, reused from file to file.
bool isWrittenClassFile(int dir, const std::string& open_name, std::string_view file_name, const std::string& path,
                        std::string& buffer) {
  static constexpr std::string_view kHead = "{\n  \"packageName\": \"";
  auto file = base::File::OpenNonBlockingAt(dir, open_name, path);
  if (!file) return false;
  // Most class files are read whole by the first read; a larger one costs
  // one look at its size. Opening never waits, and reading something other
  // than a regular file that took the name meanwhile fails or finds no
  // class file. The buffer only grows: filling it anew for every file
  // would cost more than reading.
  if (buffer.size() < kFirstRead) buffer.resize(kFirstRead);
  auto got = file->Read(buffer.data(), kFirstRead);
  if (!got || !std::string_view(buffer.data(), *got).starts_with(kHead)) return false;
  size_t have = *got;
  if (have == kFirstRead) {
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // One byte more than the size, to see a file that grew meanwhile.
    const size_t want = std::max(static_cast<size_t>(st.st_size) + 1, kFirstRead + 1);
    if (buffer.size() < want) buffer.resize(want);
    auto rest = file->ReadAt(buffer.data() + have, want - have, have);
    if (!rest) return false;
    have += *rest;
  }
  const std::string_view text(buffer.data(), have);
  report::RenderedClass rendered;
  report::DecodedNames names;
  if (report::ScanWrittenForm(text, rendered, names)) {
    return text.size() == rendered.JSON.size() + 1 && text.back() == '\n' &&
           IsClassFileNameOf(file_name, rendered.PackageName, rendered.ClassName);
  }
  // The scan leaves a few forms that the writer writes to the decoder (set-up
  // keys with escapes): those are decoded and written again to compare.
  base::StringSource in(text);
  auto record = report::ReadPerClassJSON(in);
  if (!record) return false;
  base::StringSink again;
  if (!report::WritePerClassJSON(again, *record) || again.text() != text) return false;
  return IsClassFileNameOf(file_name, record->PackageName, record->ClassName);
}

}  // namespace

class Importer::Impl : public JUnitSink {
 public:
  Impl(std::string module_dir, base::Temporary staging, ClassWriter write, unsigned helpers, base::File spool_out,
       base::File spool_in)
      : module_dir_(std::move(module_dir)),
        staging_dir_(std::move(staging.path)),
        staging_dir_file_(std::move(staging.handle)),
        write_(std::move(write)),
        spool_out_(std::move(spool_out)),
        spool_in_(std::move(spool_in)),
        scratch_(helpers + 1),
        queue_(helpers, kWaitingBytes,
               [this](ClassBatch& batch, unsigned thread) { return writeBatch(batch, scratch_[thread]); }) {
    batch_.records.reserve(2 * kBatchBytes);
    // Class files are made by name in the two directories when they open;
    // otherwise by their whole paths.
    if (auto dir = base::File::OpenDirectoryPath(module_dir_)) {
      module_dir_file_.emplace(std::move(*dir));
      module_fd_ = module_dir_file_->fd();
    }
    // Names the directory does not hold are created in place, listed once
    // here and kept up to date, rather than tried one by one. Without a
    // listing every class file is staged.
    if (auto entries = base::ListDir(module_dir_); entries) {
      listed_ = true;
      for (const base::DirEntry& entry : *entries) present_.insert(nameHash(entry.name));
    }
  }

  // Every ImportFile waits for the writes it handed over, so none uses the
  // spool any more. The staging directory's lock goes after it, with the
  // members.
  ~Impl() override {
    (void)spool_out_.Close();
    (void)spool_in_.Close();
    ::unlink(spoolPath(staging_dir_).c_str());
    ::rmdir(staging_dir_.c_str());
  }

  static std::string spoolPath(std::string_view staging_dir) { return base::JoinPath(staging_dir, "spool"); }

  base::Result<size_t> ImportFile(std::string_view path) {
    auto file = base::File::OpenForReading(path);
    // The caller names the file: the cause alone says what is wrong.
    if (!file) {
      const int errnum = file.error().errnum();
      if (errnum == 0) return base::Fail(std::move(file.error()));
      return base::Fail(base::Error(base::ErrnoText(errnum), errnum));
    }
    ++file_serial_;
    touched_.clear();
    last_.reset();  // a class is touched once per file
    const uint64_t start = spoolSize();
    base::Status status = ReadJUnit(*file, *this);
    (void)file->Close();
    // A run the file broke off is not written.
    if (status) finishRun();
    if (held_) batch_.records.resize(held_->begin);
    held_.reset();
    last_.reset();
    pushBatch();
    // The writes of the runs that ended, then those of every class left.
    const base::Status early = queue_.Wait();
    if (status) status = early;
    if (status) status = flush();
    if (status) status = writeTouched();
    if (!status) {
      unplace();
      rollback(start);
      return base::Fail(std::move(status.error()));
    }
    for (const size_t id : touched_) present_.insert(nameHash(classes_[id].file_name));
    return touched_.size();
  }

  size_t ClassId(std::string_view package, std::string_view class_name) override {
    // Test cases of one class mostly come together: the class of the last
    // one needs no look-up.
    if (last_ && package == classes_[*last_].package && class_name == classes_[*last_].name) return *last_;
    // The key is made in a string kept for it, and copied for a new class.
    key_ = std::to_string(package.size());
    key_ += ':';
    key_.append(package);
    key_.append(class_name);
    auto [it, added] = ids_.try_emplace(key_, classes_.size());
    if (added) {
      ClassEntry& entry = classes_.emplace_back();
      entry.package = package;
      entry.name = class_name;
      entry.file_name = uniqueFileName(package, class_name);
    }
    ClassEntry& entry = classes_[it->second];
    if (entry.last_file != file_serial_) {
      entry.last_file = file_serial_;
      touched_.push_back(it->second);
    }
    finishRun();
    last_ = it->second;
    // The records of a class met for the first time are held in memory
    // too, to write its file from them as soon as its run of test cases
    // ends, while the file is still read. One handed over already (named
    // again before any record came) is written at the end of the file
    // instead, so that no two writes of one file are under way at once.
    if (entry.extents.empty() && entry.written_in != file_serial_) {
      const size_t begin = batch_.records.size();
      held_.emplace(ClassJob{.entry = &entry, .aim = Aim::kNew, .begin = begin, .end = begin, .extents = {}});
    }
    return it->second;
  }

  void Setup(size_t class_id, std::string_view name, std::string_view value) override {
    const uint64_t begin = spoolSize();
    AppendSetupRecord(buffer_, name, value);
    added(class_id, begin);
  }

  void ClassDuration(size_t class_id, double ms) override {
    const uint64_t begin = spoolSize();
    AppendClassDurationRecord(buffer_, ms);
    added(class_id, begin);
  }

  void Method(size_t class_id, const report::MethodJSON& method) override {
    if (MethodRecordBytes(method) >= kLargeRecord) return addLargeMethod(class_id, method);
    const uint64_t begin = spoolSize();
    AppendMethodRecord(buffer_, method);
    added(class_id, begin);
  }

  base::Result<size_t> RemoveOthers() {
    std::unordered_set<std::string_view> written;
    for (const ClassEntry& entry : classes_) {
      if (!entry.extents.empty()) written.insert(entry.file_name);
    }
    auto entries = base::ListDir(module_dir_);
    if (!entries) return base::Fail(std::move(entries.error()));
    // The names of the event logs beside, without ".events": the convert
    // command writes a log's class file next to it, in the same form.
    std::unordered_set<std::string_view> logs;
    for (const base::DirEntry& entry : *entries) {
      if (entry.name.ends_with(kEventsExtension)) {
        logs.insert(std::string_view(entry.name).substr(0, entry.name.size() - kEventsExtension.size()));
      }
    }
    std::vector<const std::string*> candidates;
    for (const base::DirEntry& entry : *entries) {
      // The staging directory is a directory, and so is left alone; so are
      // hidden files, another run's temporary ones among them.
      if (entry.kind != base::EntryKind::kFile || entry.name.starts_with('.') ||
          !entry.name.ends_with(kJsonExtension) || written.contains(entry.name)) {
        continue;
      }
      const std::string_view stem = std::string_view(entry.name).substr(0, entry.name.size() - kJsonExtension.size());
      if (!logs.contains(stem)) candidates.push_back(&entry.name);
    }
    // Only a file an import wrote is the class of an earlier run. Each is
    // read on as many threads as write class files (every file's writes
    // have ended), so that reading them costs little beside removing them,
    // which the directory's lock keeps to one at a time anyway.
    std::vector<char> is_class(candidates.size(), 0);
    std::vector<std::string> buffers(scratch_.size());
    base::ParallelFor(candidates.size(), static_cast<unsigned>(scratch_.size()), [&](size_t i, unsigned thread) {
      const fileAt file = placeOf(Placed::kCreated, *candidates[i]);
      is_class[i] = isWrittenClassFile(file.dir, file.name, *candidates[i], base::JoinPath(module_dir_, *candidates[i]),
                                       buffers[thread]);
    });
    size_t removed = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!is_class[i]) continue;
      const std::string& name = *candidates[i];
      const fileAt file = placeOf(Placed::kCreated, name);
      if (::unlinkat(file.dir, file.name.c_str(), 0) != 0) {
        return base::Fail(base::Error::FromErrno("remove", base::JoinPath(module_dir_, name), errno));
      }
      present_.erase(nameHash(name));
      ++removed;
    }
    return removed;
  }

 private:
  uint64_t spoolSize() const { return flushed_ + buffer_.size(); }

  // Hands the batch over to the writing threads, or to none when it is
  // empty.
  void pushBatch() {
    if (batch_.jobs.empty()) return;
    queue_.Push(std::exchange(batch_, {}), std::exchange(batch_bytes_, 0));
    batch_.records.reserve(2 * kBatchBytes);
  }

  // Hands over the file of the class whose run of test cases ends, when the
  // run holds all its records: a class met for the first time whose test
  // cases come together is written once, from memory, while the file is
  // still read.
  void finishRun() {
    if (!held_) return;
    claim(*held_->entry);
    held_->aim = firstAim(*held_->entry);
    held_->end = batch_.records.size();
    batch_bytes_ += held_->end - held_->begin;
    batch_.jobs.push_back(std::move(*held_));
    held_.reset();
    if (batch_bytes_ >= kBatchBytes) pushBatch();
  }

  // Notes the record appended to the spool from begin on for the class,
  // and keeps a copy of it where the run holds the class's records.
  void added(size_t class_id, uint64_t begin) {
    if (held_ && last_ == class_id) batch_.records.append(std::string_view(buffer_).substr(begin - flushed_));
    ClassEntry& entry = classes_[class_id];
    if (entry.written_in == file_serial_) entry.changed = true;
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

  // A method with a huge text goes straight to the spool, its texts
  // without a copy, and its class's file is written at the end of the
  // file from there rather than held. Its large texts are placed in the
  // spool outside the class's records, which name their places: the writing
  // thread streams them from there into the class file.
  void addLargeMethod(size_t class_id, const report::MethodJSON& method) {
    if (held_ && last_ == class_id) {
      batch_.records.resize(held_->begin);
      held_.reset();
    }
    (void)flush();  // a write error stays, as in added()
    auto put = [&](std::string_view piece) {
      if (spool_error_) return;
      if (auto w = spool_out_.Write(piece); !w) {
        spool_error_ = w.error();
      } else {
        flushed_ += piece.size();
      }
    };
    auto place = [&](std::string_view text) {
      const uint64_t at = flushed_;
      put(text);
      return at;
    };
    std::optional<uint64_t> begin;
    WriteMethodRecord(method, kLargeRecord / 4, place, [&](std::string_view piece) {
      if (!begin) begin = flushed_;
      put(piece);
    });
    added(class_id, begin.value_or(flushed_));
  }

  base::Status flush() {
    if (!spool_error_ && !buffer_.empty()) {
      if (auto w = spool_out_.Write(buffer_); !w) {
        spool_error_ = w.error();
      } else {
        flushed_ += buffer_.size();
        buffer_.clear();
      }
    }
    if (spool_error_) return base::Fail(*spool_error_);
    return {};
  }

  // Forgets every record from offset start on: those of the file that
  // failed. Every file that succeeds ends flushed, so start is where the
  // spool ended before the file, and anything written after it, even in
  // part, is cut off.
  void rollback(uint64_t start) {
    buffer_.clear();
    spool_error_.reset();
    (void)::ftruncate(spool_out_.fd(), static_cast<off_t>(start));
    (void)::lseek(spool_out_.fd(), static_cast<off_t>(start), SEEK_SET);
    flushed_ = start;
    for (const size_t id : touched_) {
      std::vector<Extent>& extents = classes_[id].extents;
      while (!extents.empty() && extents.back().begin >= start) extents.pop_back();
      if (!extents.empty() && extents.back().end > start) extents.back().end = start;
    }
  }

  // The class's file name, made unique in the run should two long names
  // share their cut and hash.
  std::string uniqueFileName(std::string_view package, std::string_view class_name) {
    std::string name = ClassFileName(package, class_name);
    if (file_names_.insert(name).second) return name;
    for (int n = 2;; ++n) {
      std::string candidate = NumberedClassFileName(name, n);
      if (file_names_.insert(candidate).second) return candidate;
    }
  }

  // Hands over the classes of the file just read whose files are not
  // written yet or have changed since, their records to be read back from
  // the spool, waits for them, then moves the staged files into the module
  // directory.
  base::Status writeTouched() {
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.written_in == file_serial_ && !entry.changed) continue;
      ClassJob job{.entry = &entry, .aim = Aim::kStaged, .begin = 0, .end = 0, .extents = entry.extents};
      if (claim(entry)) {
        job.aim = firstAim(entry);
      } else if (entry.placed == Placed::kCreated) {
        job.aim = Aim::kCreated;
      }
      for (const Extent& e : entry.extents) batch_bytes_ += e.end - e.begin;
      batch_.jobs.push_back(std::move(job));
      if (batch_bytes_ >= kBatchBytes) pushBatch();
    }
    pushBatch();
    if (auto written = queue_.Wait(); !written) return written;
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.placed != Placed::kStaged) continue;
      const fileAt from = placeOf(Placed::kStaged, entry.file_name);
      const fileAt to = placeOf(Placed::kCreated, entry.file_name);
      if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
        return base::Fail(base::Error::FromErrno("rename", base::JoinPath(staging_dir_, entry.file_name), errno));
      }
      entry.written_in = 0;  // moved: a later failure leaves it, as it leaves every file moved before
    }
    return {};
  }

  // Notes, on the reading thread, that the class's file is written for the
  // current file; whether for the first time in it. Until the write says
  // otherwise the file counts as staged, which a failure removes harmlessly.
  bool claim(ClassEntry& entry) {
    entry.changed = false;
    if (entry.written_in == file_serial_) return false;
    entry.written_in = file_serial_;
    entry.placed = Placed::kStaged;
    return true;
  }

  // Where the first write of the class's file for the current file goes:
  // into the module directory where that held no file of its name when
  // listed, otherwise staged.
  Aim firstAim(const ClassEntry& entry) const {
    return listed_ && !present_.contains(nameHash(entry.file_name)) ? Aim::kNew : Aim::kStaged;
  }

  // Writes the class files of a batch, each from its records, and notes
  // where each went; stops at the first failure. Runs on the writing
  // threads, and on the reading one in a Wait, with scratch its own.
  base::Status writeBatch(const ClassBatch& batch, DecodedClass& scratch) const {
    for (const ClassJob& job : batch.jobs) {
      ClassEntry& entry = *job.entry;
      std::string_view records = std::string_view(batch.records).substr(job.begin, job.end - job.begin);
      if (!job.extents.empty()) {
        if (auto loaded = load(job.extents, scratch.bytes); !loaded) return loaded;
        records = scratch.bytes;
      }
      DecodeClassRecords(entry.package, entry.name, records, scratch);
      // Decoded, a huge class's records are not needed beside its texts.
      if (!job.extents.empty()) scratch.ReleaseLargeBytes();
      report::OutsideStrings outside;
      for (const OutsideText& text : scratch.outside) {
        outside.emplace(&scratch.StandIn(text),
                        [this, text](const report::PutPiece& put) { return streamText(text, put); });
      }
      auto placed = writeClassFile(entry.file_name, scratch.record, outside, job.aim);
      scratch.ReleaseLargeRoom();
      if (!placed) return base::Fail(std::move(placed.error()));
      entry.placed = *placed;
    }
    return {};
  }

  // Reads a text placed outside its records back from the spool, a piece
  // at a time, and hands each to put.
  base::Status streamText(const OutsideText& text, const report::PutPiece& put) const {
    constexpr size_t kPiece = 1 << 20;
    std::string buffer(std::min<uint64_t>(text.size, kPiece), '\0');
    for (uint64_t done = 0; done < text.size;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(text.size - done, kPiece));
      auto n = spool_in_.ReadAt(buffer.data(), want, text.offset + done);
      if (!n) return base::Fail(std::move(n.error()));
      if (*n < want) return base::Fail(base::Error::FromErrno("read", spool_in_.path(), EIO));
      if (auto status = put(std::string_view(buffer.data(), want)); !status) return status;
      done += want;
    }
    return {};
  }

  // Reads the records at extents back from the spool into bytes.
  base::Status load(const std::vector<Extent>& extents, std::string& bytes) const {
    bytes.clear();
    for (const Extent& e : extents) {
      const size_t at = bytes.size();
      const size_t size = e.end - e.begin;
      bytes.resize(at + size);
      auto n = spool_in_.ReadAt(bytes.data() + at, size, e.begin);
      if (!n) return base::Fail(std::move(n.error()));
      if (*n < size) return base::Fail(base::Error::FromErrno("read", spool_in_.path(), EIO));
    }
    return {};
  }

  // Writes a class's file named name where aim says: a new one straight
  // into the module directory (a failure of the file simply removes it
  // again), unless a file of that name turns out to be there, and
  // otherwise into the staging directory, from where it replaces its file
  // once the whole file succeeded. Returns where it went; a write that
  // fails leaves nothing. Safe on any thread.
  base::Result<Placed> writeClassFile(const std::string& name, const report::PerClassJSON& record,
                                      const report::OutsideStrings& outside, Aim aim) const {
    auto produce = [&](base::ByteSink& out) { return write_(out, record, outside); };
    if (aim == Aim::kNew) {
      const fileAt created = placeOf(Placed::kCreated, name);
      auto written = base::writeToFileAt(created.dir, created.name, base::JoinPath(module_dir_, name), produce,
                                         base::Existing::kRefuse);
      if (written) return Placed::kCreated;
      if (written.error().errnum() != EEXIST) return base::Fail(std::move(written.error()));
    }
    const Placed where = aim == Aim::kCreated ? Placed::kCreated : Placed::kStaged;
    const fileAt file = placeOf(where, name);
    const std::string path = base::JoinPath(where == Placed::kCreated ? module_dir_ : staging_dir_, name);
    if (auto written = base::writeToFileAt(file.dir, file.name, path, produce); !written) {
      return base::Fail(std::move(written.error()));
    }
    return where;
  }

  // Removes the files that the current file's classes were written to.
  void unplace() {
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.written_in != file_serial_) continue;
      entry.written_in = 0;
      const fileAt file = placeOf(entry.placed, entry.file_name);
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
    const bool in_module = where == Placed::kCreated;
    const int dir = in_module ? module_fd_ : staging_fd_;
    return {dir, dir == AT_FDCWD ? base::JoinPath(in_module ? module_dir_ : staging_dir_, name) : name};
  }

  std::string module_dir_;
  std::string staging_dir_;
  // The staging directory, open and locked while the importer lives, so
  // that a later import leaves it alone until then and removes it should
  // this run be killed.
  base::File staging_dir_file_;
  std::optional<base::File> module_dir_file_;  // the module directory, open to make files in it by name
  int module_fd_ = AT_FDCWD;                   // its descriptor, or AT_FDCWD where it did not open
  int staging_fd_ = staging_dir_file_.fd();
  ClassWriter write_;
  base::File spool_out_;
  base::File spool_in_;
  std::string buffer_;    // records not yet written to the spool
  uint64_t flushed_ = 0;  // bytes written to the spool
  std::optional<base::Error> spool_error_;
  std::unordered_map<std::string, size_t> ids_;  // class key to index in classes_
  std::string key_;                              // the key looked up last
  std::deque<ClassEntry> classes_;               // a deque: the writing threads hold pointers into it
  std::unordered_set<std::string> file_names_;
  uint64_t file_serial_ = 0;
  std::vector<size_t> touched_;           // the classes the current file named, in order
  std::optional<size_t> last_;            // the class the current file named last
  std::optional<ClassJob> held_;          // the file of class last_, its records so far at the end of batch_
  ClassBatch batch_;                      // class files not yet handed over
  size_t batch_bytes_ = 0;                // the bytes of their records
  bool listed_ = false;                   // present_ was read from the module directory
  std::unordered_set<uint64_t> present_;  // hashes of the names the module directory holds
  std::vector<DecodedClass> scratch_;     // for each writing thread, and the reading one, its own
  // Last, so that its threads stop before anything they use goes; it
  // writes every class file.
  base::WorkQueue<ClassBatch> queue_;
};

base::Result<std::unique_ptr<Importer>> Importer::Create(std::string module_dir, ClassWriter write, unsigned helpers) {
  // Every helper, and the caller as it helps at the end of a file, may each
  // hold a class file open beside the caller's own few files: at most
  // base::kMostOpenFiles between them.
  helpers = std::min(helpers, base::kMostOpenFiles - 2);
  // What killed runs left goes first; a live run's staging directory is
  // locked, and stays.
  base::RemoveLeftoverStagingDirs(module_dir);
  auto staging = base::CreateStagingDir(module_dir);
  if (!staging) {
    // The staging directory's name means nothing to the user.
    const int errnum = staging.error().errnum();
    return base::Fail(base::Error("cannot create files in the directory: " + staging.error().message(), errnum));
  }
  const std::string spool = Impl::spoolPath(staging->path);
  auto out = base::File::Create(spool);
  if (!out) {
    ::rmdir(staging->path.c_str());
    return base::Fail(std::move(out.error()));
  }
  auto in = base::File::OpenForReading(spool);
  if (!in) {
    (void)out->Close();
    ::unlink(spool.c_str());
    ::rmdir(staging->path.c_str());
    return base::Fail(std::move(in.error()));
  }
  auto impl = std::make_unique<Impl>(std::move(module_dir), std::move(*staging), std::move(write), helpers,
                                     std::move(*out), std::move(*in));
  return std::unique_ptr<Importer>(new Importer(std::move(impl)));
}

Importer::Importer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Importer::~Importer() = default;

base::Result<size_t> Importer::ImportFile(std::string_view path) { return impl_->ImportFile(path); }

base::Result<size_t> Importer::RemoveOthers() { return impl_->RemoveOthers(); }

}  // namespace ruv::junit
