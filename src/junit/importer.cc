#include "junit/importer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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
#include "events/name_table.h"
#include "junit/class_file_name.h"
#include "junit/read_junit.h"

namespace ruv::junit {
namespace {

// Spooled records wait in memory up to this size before they are written.
constexpr size_t kSpoolBuffer = 1 << 20;
constexpr char kMethodRecord = 'M';
constexpr char kSetupRecord = 'S';

void putSize(std::string& out, uint64_t n) {
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  out.append(bytes, sizeof n);
}

void putString(std::string& out, std::string_view s) {
  putSize(out, s.size());
  out.append(s);
}

// Reads back what putSize and putString wrote; the spool is the importer's
// own file, so its records are whole.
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
    uint64_t n;
    std::memcpy(&n, bytes_.data(), sizeof n);
    bytes_.remove_prefix(sizeof n);
    return n;
  }
  std::string string() {
    const uint64_t n = size();
    std::string s(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return s;
  }

 private:
  std::string_view bytes_;
};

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
  uint64_t lastFile = 0;  // the serial of the last file that named the class
  uint64_t writtenIn = 0;  // the serial of the last file that wrote the class's file
  Placed placed = Placed::kStaged;  // where that file went
  bool changed = false;    // records came after that write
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
    // Names the directory does not hold can be created in place. Without a
    // listing every class file is staged.
    auto entries = base::ListDir(moduleDir_);
    if (!entries) return;
    listed_ = true;
    for (const base::DirEntry& entry : *entries) present_.insert(nameHash(entry.name));
  }

  ~Impl() override {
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
    last_.reset();
    runHeld_ = false;
    run_ = report::PerClassJSON{};
    base::Status status = read;
    if (status && runError_) status = base::Fail(std::move(*runError_));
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
    std::string key = std::to_string(package.size()) + ":";
    key.append(package);
    key.append(className);
    auto [it, added] = ids_.try_emplace(std::move(key), classes_.size());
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
    // to write its file from them when its run of test cases ends.
    runHeld_ = entry.extents.empty();
    run_ = report::PerClassJSON{};
    return it->second;
  }

  void Setup(size_t classId, std::string_view name, std::string_view value) override {
    const uint64_t begin = spoolSize();
    buffer_.push_back(kSetupRecord);
    putString(buffer_, name);
    putString(buffer_, value);
    added(classId, begin);
    if (holds(classId)) run_.SetupData.insert_or_assign(std::string(name), std::string(value));
  }

  void Method(size_t classId, report::MethodJSON method) override {
    const uint64_t begin = spoolSize();
    buffer_.push_back(kMethodRecord);
    putString(buffer_, method.MethodName);
    putString(buffer_, method.DisplayName);
    buffer_.push_back(method.Success ? (*method.Success ? 't' : 'f') : 'n');
    putString(buffer_, method.ExceptionText);
    putSize(buffer_, method.Labels.size());
    for (const report::LabelJSON& label : method.Labels) {
      putString(buffer_, label.Type);
      putString(buffer_, label.Text);
      putSize(buffer_, label.Details.size());
      for (const std::string& detail : label.Details) putString(buffer_, detail);
    }
    added(classId, begin);
    if (holds(classId)) {
      if (!run_.Methods) run_.Methods.emplace();
      run_.Methods->push_back(std::move(method));
    }
  }

 private:
  uint64_t spoolSize() const { return flushed_ + buffer_.size(); }

  // Whether the records of the class go to run_ as well.
  bool holds(size_t classId) const { return runHeld_ && last_ == classId; }

  // Writes the file of the class of the run that ends, when the run holds
  // all its records: a class met for the first time whose test cases come
  // together is written once, from memory, while the file is still read.
  void finishRun() {
    if (!last_ || !runHeld_ || runError_) return;
    runHeld_ = false;
    ClassEntry& entry = classes_[*last_];
    run_.PackageName = entry.package;
    run_.ClassName = entry.name;
    run_.DisplayName = entry.name;
    if (run_.Methods) {
      events::MethodNamer names;
      for (report::MethodJSON& method : *run_.Methods) method.MethodName = names.Assign(method.MethodName);
    }
    if (auto written = place(entry, run_); !written) runError_ = std::move(written.error());
    run_ = report::PerClassJSON{};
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

  base::Result<report::PerClassJSON> load(const ClassEntry& entry) {
    std::string bytes;
    for (const Extent& e : entry.extents) {
      const size_t at = bytes.size();
      bytes.resize(at + (e.end - e.begin));
      size_t done = 0;
      while (done < e.end - e.begin) {
        const ssize_t n = ::pread(spoolIn_.fd(), bytes.data() + at + done, e.end - e.begin - done,
                                  static_cast<off_t>(e.begin + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return base::Fail(base::Error::FromErrno("read", spoolIn_.path(), n < 0 ? errno : EIO));
        done += static_cast<size_t>(n);
      }
    }
    report::PerClassJSON record;
    record.PackageName = entry.package;
    record.ClassName = entry.name;
    record.DisplayName = entry.name;
    events::MethodNamer names;
    SpoolReader in(bytes);
    while (!in.done()) {
      if (in.tag() == kSetupRecord) {
        std::string name = in.string();
        record.SetupData.insert_or_assign(std::move(name), in.string());
        continue;
      }
      report::MethodJSON method;
      method.MethodName = names.Assign(in.string());
      method.DisplayName = in.string();
      const char success = in.tag();
      if (success != 'n') method.Success = success == 't';
      method.ExceptionText = in.string();
      method.Labels.resize(in.size());
      for (report::LabelJSON& label : method.Labels) {
        label.Type = in.string();
        label.Text = in.string();
        label.Details.resize(in.size());
        for (std::string& detail : label.Details) detail = in.string();
      }
      if (!record.Methods) record.Methods.emplace();
      record.Methods->push_back(std::move(method));
    }
    return record;
  }

  // Writes the classes of the file just read whose files are not written
  // yet or have changed since, on the helpers too, then moves the staged
  // ones into the module directory.
  base::Status writeTouched() {
    std::vector<size_t> pending;
    for (const size_t id : touched_) {
      if (classes_[id].writtenIn != fileSerial_ || classes_[id].changed) pending.push_back(id);
    }
    base::Status status;
    {
      base::OrderedWork<base::Status> work(pending.size(), helpers_, 2 * size_t{helpers_}, [&](size_t i) {
        ClassEntry& entry = classes_[pending[i]];
        auto record = load(entry);
        if (!record) return base::Status(base::Fail(std::move(record.error())));
        return place(entry, *record);
      });
      for (size_t i = 0; i < pending.size() && status; ++i) status = work.Take(i);
    }  // the helpers have stopped
    if (!status) return status;
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.placed != Placed::kStaged) continue;
      const std::string staged = base::JoinPath(stagingDir_, entry.fileName);
      if (::rename(staged.c_str(), base::JoinPath(moduleDir_, entry.fileName).c_str()) != 0) {
        return base::Fail(base::Error::FromErrno("rename", staged, errno));
      }
      entry.writtenIn = 0;  // moved: a later failure leaves it, as it leaves every file moved before
    }
    return {};
  }

  // Writes a class's file for the current file: straight into the module
  // directory when no file of its name is there, which a failure of the
  // file simply removes again, or else into the staging directory, from
  // where it replaces its file once the whole file succeeded. A class
  // written again in the same file keeps its place.
  base::Status place(ClassEntry& entry, const report::PerClassJSON& record) {
    auto produce = [&](base::ByteSink& out) { return write_(out, record); };
    const std::string target = base::JoinPath(moduleDir_, entry.fileName);
    entry.changed = false;
    if (entry.writtenIn != fileSerial_) {
      entry.writtenIn = fileSerial_;
      entry.placed = Placed::kStaged;
      const int fd = !listed_ || present_.contains(nameHash(entry.fileName))
                         ? -1
                         : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        entry.placed = Placed::kCreated;
        base::File out = base::File::Borrow(fd, target);
        auto written = produce(out);
        const int closeError = ::close(fd) == 0 ? 0 : errno;
        if (!written) return base::Fail(base::Error::Wrap("writing " + target, std::move(written.error())));
        if (closeError != 0) {
          base::Error closing = base::Error::FromErrno("close", target, closeError);
          return base::Fail(base::Error::Wrap("closing " + target, std::move(closing)));
        }
        return {};
      }
    }
    if (entry.placed == Placed::kCreated) return base::writeToFile(target, produce);
    return base::writeToFile(base::JoinPath(stagingDir_, entry.fileName), produce);
  }

  // Removes the files that the current file's classes were written to.
  void unplace() {
    for (const size_t id : touched_) {
      ClassEntry& entry = classes_[id];
      if (entry.writtenIn != fileSerial_) continue;
      entry.writtenIn = 0;
      const std::string& dir = entry.placed == Placed::kCreated ? moduleDir_ : stagingDir_;
      ::unlink(base::JoinPath(dir, entry.fileName).c_str());
    }
  }

  std::string moduleDir_;
  std::string stagingDir_;
  ClassWriter write_;
  unsigned helpers_;
  base::File spoolOut_;
  base::File spoolIn_;
  std::string buffer_;     // records not yet written to the spool
  uint64_t flushed_ = 0;   // bytes written to the spool
  std::optional<base::Error> spoolError_;
  std::unordered_map<std::string, size_t> ids_;  // class key to index in classes_
  std::vector<ClassEntry> classes_;
  std::unordered_set<std::string> fileNames_;
  uint64_t fileSerial_ = 0;
  std::vector<size_t> touched_;  // the classes the current file named, in order
  std::optional<size_t> last_;   // the class the current file named last
  bool runHeld_ = false;         // run_ holds every record of class last_
  report::PerClassJSON run_;     // the records of the run of test cases of class last_
  std::optional<base::Error> runError_;  // the first failure to write a class as its run ended
  bool listed_ = false;          // present_ was read from the module directory
  std::unordered_set<uint64_t> present_;  // hashes of the names the module directory holds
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
