#include "junit/importer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
#include "junit/read_junit.h"
#include "junit/spool_records.h"

namespace ruv::junit {
namespace {

// Spooled records wait in memory up to this size before they are written.
constexpr size_t kSpoolBuffer = 1 << 20;
// Classes a thread writes one after another before it meets the others:
// most class files are written in a few tens of microseconds.
constexpr size_t kClassesAtATime = 16;

// A run of a class's records in the spool, [begin, end).
struct Extent {
  uint64_t begin;
  uint64_t end;
};

struct ClassEntry {
  std::string package;
  std::string name;
  std::string file_name;
  std::vector<Extent> extents;
  uint64_t last_file = 0;  // the serial of the last file that named the class
};

}  // namespace

class Importer::Impl : public JUnitSink {
 public:
  Impl(std::string module_dir, std::string staging_dir, base::File module_fd, base::File staging_fd, ClassWriter write,
       unsigned helpers, base::File spool_out, base::File spool_in)
      : module_dir_(std::move(module_dir)),
        staging_dir_(std::move(staging_dir)),
        module_fd_(std::move(module_fd)),
        staging_fd_(std::move(staging_fd)),
        write_(std::move(write)),
        helpers_(helpers),
        spool_out_(std::move(spool_out)),
        spool_in_(std::move(spool_in)) {}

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
    last_.reset();
    const uint64_t start = spoolSize();
    base::Status status = ReadJUnit(*file, *this);
    (void)file->Close();
    if (status) status = flush();
    if (status) status = writeTouched();
    if (!status) {
      rollback(start);
      return base::Fail(std::move(status.error()));
    }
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
    last_ = it->second;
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
    size_t removed = 0;
    for (const base::DirEntry& entry : *entries) {
      // The staging directory is a directory, and so is left alone.
      if (entry.kind != base::EntryKind::kFile || !entry.name.ends_with(".json") || written.contains(entry.name)) {
        continue;
      }
      const std::string path = base::JoinPath(module_dir_, entry.name);
      if (::unlink(path.c_str()) != 0) return base::Fail(base::Error::FromErrno("remove", path, errno));
      ++removed;
    }
    return removed;
  }

 private:
  uint64_t spoolSize() const { return flushed_ + buffer_.size(); }

  // Notes that the class's records reach from begin to the spool's end.
  void added(size_t class_id, uint64_t begin) {
    std::vector<Extent>& extents = classes_[class_id].extents;
    if (!extents.empty() && extents.back().end == begin) {
      extents.back().end = spoolSize();
    } else {
      extents.push_back({begin, spoolSize()});
    }
    // A write error stays until the file ends, where flush() reports it again.
    if (buffer_.size() >= kSpoolBuffer) (void)flush();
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
    const std::string stem = name.substr(0, name.size() - std::string_view(".json").size());
    for (int n = 2;; ++n) {
      std::string candidate = stem + "~" + std::to_string(n) + ".json";
      if (file_names_.insert(candidate).second) return candidate;
    }
  }

  // Reads the class's records from the spool and decodes them into scratch.
  // Safe on any thread: the spool is read by offset.
  base::Status load(const ClassEntry& entry, DecodedClass& scratch) const {
    std::string& bytes = scratch.bytes;
    bytes.clear();
    for (const Extent& e : entry.extents) {
      const size_t at = bytes.size();
      const size_t size = e.end - e.begin;
      bytes.resize(at + size);
      auto n = spool_in_.ReadAt(bytes.data() + at, size, e.begin);
      if (!n) return base::Fail(std::move(n.error()));
      if (*n < size) return base::Fail(base::Error::FromErrno("read", spool_in_.path(), EIO));
    }
    DecodeClassRecords(entry.package, entry.name, bytes, scratch);
    return {};
  }

  // Writes the class's file straight into the module directory where no
  // file of its name is there yet, which spares moving it, and otherwise
  // into the staging directory, to replace that file once every class is
  // written. Returns whether it went straight in. Safe on any thread.
  base::Result<bool> place(const ClassEntry& entry) const {
    // Safe: used within this call only, which never nests; kept for its room.
    thread_local DecodedClass scratch;
    if (auto loaded = load(entry, scratch); !loaded) return base::Fail(std::move(loaded.error()));
    auto produce = [&](base::ByteSink& out) { return write_(out, scratch.record); };
    const std::string& name = entry.file_name;
    auto made =
        base::writeToFileAt(module_fd_.fd(), name, base::JoinPath(module_dir_, name), produce, base::Existing::kRefuse);
    if (made) return true;
    if (made.error().errnum() != EEXIST) return base::Fail(std::move(made.error()));
    auto staged = base::writeToFileAt(staging_fd_.fd(), name, base::JoinPath(staging_dir_, name), produce,
                                      base::Existing::kRefuse);
    if (!staged) return base::Fail(std::move(staged.error()));
    return false;
  }

  // Writes the classes the file just read named, on the helpers too, then
  // moves the staged ones into the module directory. A failure removes what
  // the file made in the module directory and what is still staged; staged
  // classes moved before it stay.
  base::Status writeTouched() {
    base::Status status;
    std::vector<uint8_t> in_place(touched_.size());  // one byte each: written by several threads
    {
      base::OrderedWork<base::Status> work(
          touched_.size(), helpers_, touched_.size(),
          [&](size_t i) -> base::Status {
            auto placed = place(classes_[touched_[i]]);
            if (!placed) return base::Fail(std::move(placed.error()));
            in_place[i] = *placed;
            return {};
          },
          kClassesAtATime);
      for (size_t i = 0; i < touched_.size() && status; ++i) status = work.Take(i);
    }  // the helpers have stopped
    for (size_t i = 0; i < touched_.size() && status; ++i) {
      const std::string& name = classes_[touched_[i]].file_name;
      if (!in_place[i] && ::renameat(staging_fd_.fd(), name.c_str(), module_fd_.fd(), name.c_str()) != 0) {
        status = base::Fail(base::Error::FromErrno("rename", base::JoinPath(staging_dir_, name), errno));
      }
    }
    if (status) return status;
    for (size_t i = 0; i < touched_.size(); ++i) {
      ::unlinkat(in_place[i] ? module_fd_.fd() : staging_fd_.fd(), classes_[touched_[i]].file_name.c_str(), 0);
    }
    return status;
  }

  std::string module_dir_;
  std::string staging_dir_;
  base::File module_fd_;   // the module directory, to name class files in it
  base::File staging_fd_;  // the staging directory, likewise
  ClassWriter write_;
  unsigned helpers_;
  base::File spool_out_;
  base::File spool_in_;
  std::string buffer_;    // records not yet written to the spool
  uint64_t flushed_ = 0;  // bytes written to the spool
  std::optional<base::Error> spool_error_;
  std::unordered_map<std::string, size_t> ids_;  // class key to index in classes_
  std::string key_;                              // the key looked up last
  std::vector<ClassEntry> classes_;
  std::unordered_set<std::string> file_names_;
  uint64_t file_serial_ = 0;
  std::vector<size_t> touched_;  // the classes the current file named, in order
  std::optional<size_t> last_;   // the class the current file named last
};

base::Result<std::unique_ptr<Importer>> Importer::Create(std::string module_dir, ClassWriter write, unsigned helpers) {
  std::string staging = base::JoinPath(module_dir, ".import-XXXXXX");
  if (::mkdtemp(staging.data()) == nullptr) {
    // The staging directory's name means nothing to the user.
    const int errnum = errno;
    return base::Fail(base::Error("cannot create files in the directory: " + base::ErrnoText(errnum), errnum));
  }
  // Everything made so far goes when a later step fails.
  auto fail = [&](base::Error error) -> base::Result<std::unique_ptr<Importer>> {
    ::unlink(Impl::spoolPath(staging).c_str());
    ::rmdir(staging.c_str());
    return base::Fail(std::move(error));
  };
  auto module_fd = base::File::OpenDirectoryPath(module_dir);
  if (!module_fd) return fail(std::move(module_fd.error()));
  auto staging_fd = base::File::OpenDirectoryPath(staging);
  if (!staging_fd) return fail(std::move(staging_fd.error()));
  const std::string spool = Impl::spoolPath(staging);
  auto out = base::File::Create(spool);
  if (!out) return fail(std::move(out.error()));
  auto in = base::File::OpenForReading(spool);
  if (!in) return fail(std::move(in.error()));
  // One class file open on each thread.
  helpers = std::min(helpers, base::kMostOpenFiles - 1);
  auto impl =
      std::make_unique<Impl>(std::move(module_dir), std::move(staging), std::move(*module_fd), std::move(*staging_fd),
                             std::move(write), helpers, std::move(*out), std::move(*in));
  return std::unique_ptr<Importer>(new Importer(std::move(impl)));
}

Importer::Importer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Importer::~Importer() = default;

base::Result<size_t> Importer::ImportFile(std::string_view path) { return impl_->ImportFile(path); }

base::Result<size_t> Importer::RemoveOthers() { return impl_->RemoveOthers(); }

}  // namespace ruv::junit
