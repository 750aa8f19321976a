#include "junit/importer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/file.h"
#include "base/ordered_work.h"
#include "base/output_file.h"
#include "base/path.h"
#include "junit/class_file_name.h"
#include "junit/class_file_thread.h"
#include "junit/read_junit.h"
#include "junit/spool_records.h"

namespace ruv::junit {
namespace {

// Spooled records wait in memory up to this size before they are written.
constexpr size_t kSpoolBuffer = 1 << 20;
// A run of a class's records in the spool, [begin, end).
struct Extent {
  uint64_t begin;
  uint64_t end;
};

// Where the current file put a class's file: created in the module
// directory, or staged to replace the file there.
enum class Placed : uint8_t { kCreated, kStaged };

struct ClassEntry {
  std::string package;
  std::string name;
  std::string fileName;
  std::vector<Extent> extents;
  uint64_t lastFile = 0;            // the serial of the last file that named the class
  uint64_t writtenIn = 0;           // the serial of the last file that wrote the class's file
  Placed placed = Placed::kStaged;  // where that file went
  bool changed = false;             // records came after that write
};

uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>()(name); }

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
    // The caller names the file: the cause alone says what is wrong.
    if (!file) {
      const int errnum = file.error().errnum();
      if (errnum == 0) return base::Fail(std::move(file.error()));
      return base::Fail(base::Error(base::ErrnoText(errnum), errnum));
    }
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
    AppendSetupRecord(buffer_, name, value);
    hold(classId, begin);
    added(classId, begin);
  }

  void ClassDuration(size_t classId, double ms) override {
    const uint64_t begin = spoolSize();
    AppendClassDurationRecord(buffer_, ms);
    hold(classId, begin);
    added(classId, begin);
  }

  void Method(size_t classId, report::MethodJSON method) override { LendMethod(classId, method); }

  base::Result<size_t> RemoveOthers() {
    std::unordered_set<std::string_view> written;
    for (const ClassEntry& entry : classes_) {
      if (!entry.extents.empty()) written.insert(entry.fileName);
    }
    auto entries = base::ListDir(moduleDir_);
    if (!entries) return base::Fail(std::move(entries.error()));
    size_t removed = 0;
    for (const base::DirEntry& entry : *entries) {
      // The staging directory is a directory, and so is left alone.
      if (entry.kind != base::EntryKind::kFile || !entry.name.ends_with(".json") || written.contains(entry.name)) {
        continue;
      }
      const std::string path = base::JoinPath(moduleDir_, entry.name);
      if (::unlink(path.c_str()) != 0) return base::Fail(base::Error::FromErrno("remove", path, errno));
      present_.erase(nameHash(entry.name));
      ++removed;
    }
    return removed;
  }

  void LendMethod(size_t classId, const report::MethodJSON& method) override {
    const uint64_t begin = spoolSize();
    AppendMethodRecord(buffer_, method);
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
    PutSize(batch_, *last_);
    PutString(batch_, entry.fileName);
    PutString(batch_, entry.package);
    PutString(batch_, entry.name);
    runRecords_ = batch_.size();
    PutFixedSize(batch_, 0);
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
  base::Status load(const ClassEntry& entry, DecodedClass& scratch) {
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
    DecodeClassRecords(entry.package, entry.name, bytes, scratch);
    return {};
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
      DecodeClassRecords(package, className, in.fixedView(), writerScratch_);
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
        // One for each thread that runs this, kept for the next class. Safe per
        // thread: a thread writes one class at a time, and nothing of it outlives the class.
        thread_local DecodedClass scratch;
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
  int moduleFd_ = AT_FDCWD;  // its descriptor, or AT_FDCWD where it did not open
  int stagingFd_ = AT_FDCWD;
  ClassWriter write_;
  unsigned helpers_;
  base::File spoolOut_;
  base::File spoolIn_;
  std::string buffer_;    // records not yet written to the spool
  uint64_t flushed_ = 0;  // bytes written to the spool
  std::optional<base::Error> spoolError_;
  std::unordered_map<std::string, size_t> ids_;  // class key to index in classes_
  std::string key_;                              // the key looked up last
  std::vector<ClassEntry> classes_;
  std::unordered_set<std::string> fileNames_;
  uint64_t fileSerial_ = 0;
  std::vector<size_t> touched_;              // the classes the current file named, in order
  std::optional<size_t> last_;               // the class the current file named last
  bool runHeld_ = false;                     // batch_ holds every record of class last_
  std::string batch_;                        // runs not yet handed to the writer thread, the last one perhaps open
  size_t runStart_ = 0;                      // where the run of class last_ begins in batch_, when held there
  size_t runRecords_ = 0;                    // where the size of its records is in batch_
  std::optional<base::Error> runError_;      // the first failure to write a class as its run ended
  bool listed_ = false;                      // present_ was read from the module directory
  std::unordered_set<uint64_t> present_;     // hashes of the names the module directory holds
  std::unique_ptr<ClassFileThread> writer_;  // writes files as runs end; none without helpers
  mutable DecodedClass writerScratch_;       // for the records of the runs in batches
};

base::Result<std::unique_ptr<Importer>> Importer::Create(std::string moduleDir, ClassWriter write, unsigned helpers) {
  // The caller, the thread of its own and every helper may each hold a
  // class file open: at most base::kMostOpenFiles between them.
  helpers = std::min(helpers, base::kMostOpenFiles - 2);
  std::string pattern = base::JoinPath(moduleDir, ".import-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    // The staging directory's name means nothing to the user.
    const int errnum = errno;
    return base::Fail(base::Error("cannot create files in the directory: " + base::ErrnoText(errnum), errnum));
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

base::Result<size_t> Importer::RemoveOthers() { return impl_->RemoveOthers(); }

}  // namespace ruv::junit
