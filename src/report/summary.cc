#include "report/summary.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <unordered_set>
#include <utility>

#include "base/dir.h"
#include "base/file.h"
#include "base/ordered_work.h"
#include "base/path.h"
#include "base/text.h"
#include "report/per_class_json.h"

namespace ruv::report {
namespace {

// What the summary keeps of one per-class file: a few names and numbers in
// place of the whole record, so that the files read ahead cost little room.
struct ClassDigest {
  std::string package;
  std::string class_name;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  std::optional<double> duration_ms;
  std::vector<std::pair<std::string, std::string>> failures;  // method, message; in method order
  std::vector<std::pair<std::string, double>> slowest;        // method, duration; slowest first
};

std::string methodName(const MethodJSON& method) {
  return method.MethodName.empty() ? method.DisplayName : method.MethodName;
}

// Whether a sorts before b among the slowest: longer first, and of two
// alike the one read first (stable sorts and merges keep that order).
bool slower(double a, double b) { return a > b; }

ClassDigest digest(const PerClassJSON& record, size_t slowest_kept) {
  ClassDigest d;
  d.package = record.PackageName;
  d.class_name = record.ClassName;
  std::optional<double> methods_ms;
  if (record.Methods) {
    for (const MethodJSON& method : *record.Methods) {
      if (!method.Success) {
        ++d.skipped;
      } else if (*method.Success) {
        ++d.passed;
      } else {
        ++d.failed;
        d.failures.emplace_back(methodName(method), std::string(FirstInformativeLine(method.ExceptionText)));
      }
      if (method.DurationMs) {
        methods_ms = methods_ms.value_or(0) + *method.DurationMs;
        d.slowest.emplace_back(methodName(method), *method.DurationMs);
      }
    }
  }
  d.duration_ms = record.DurationMs ? record.DurationMs : methods_ms;
  std::stable_sort(d.slowest.begin(), d.slowest.end(),
                   [](const auto& a, const auto& b) { return slower(a.second, b.second); });
  if (d.slowest.size() > slowest_kept) d.slowest.resize(slowest_kept);
  return d;
}

void addDuration(std::optional<double>& sum, std::optional<double> part) {
  if (part) sum = sum.value_or(0) + *part;
}

// A per-class file: its name in its module directory, open as dir, its
// path for messages, and the module it belongs to.
struct ClassFile {
  int dir;
  std::string name;
  std::string path;
  size_t module;
};

// Lists the report directory and its module directories as the report step
// does: the modules are the directories in it (by name) that hold at least
// one per-class file. A listing that fails ends the listing; its error
// counts only when no file listed before it fails to read.
struct Listing {
  std::vector<std::string> module_dirs;  // directory names, modules without files included
  std::vector<ClassFile> files;
  std::optional<base::Error> error;
  // As the report step does, at most so many module directories stay open
  // while their files are read, so that opening a file walks no path; the
  // files of the others are opened by their paths.
  static constexpr size_t kMostOpen = 64;
  std::vector<base::File> open_dirs;
};

// ReadPerClassJSONFromFile, opening the file in its open module directory.
// Opening does not wait for a named pipe's writer; reading it does.
base::Result<PerClassJSON> readClass(const ClassFile& file) {
  auto opened = base::File::OpenNonBlockingAt(file.dir, file.name, file.path);
  if (!opened) return base::Fail(std::move(opened.error()));
  if (auto blocking = opened->MakeBlocking(); !blocking) return base::Fail(std::move(blocking.error()));
  return ReadPerClassJSON(*opened);
}

base::Result<Listing> listModules(std::string_view dir) {
  const std::string context = "reading " + std::string(dir);
  // An empty path would list the working directory; it names no directory.
  if (dir.empty()) return base::Fail(base::Error::Wrap(context, base::Error::FromErrno("open", dir, ENOENT)));
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(base::Error::Wrap(context, entries.error()));
  Listing listing;
  for (const base::DirEntry& entry : *entries) {
    if (entry.kind != base::EntryKind::kDirectory) continue;
    const std::string path = base::JoinPath(dir, entry.name);
    auto module_entries = base::ListDir(path);
    if (!module_entries) {
      listing.error = base::Error::Wrap("reading " + path, module_entries.error());
      break;
    }
    listing.module_dirs.push_back(entry.name);
    int dir_fd = -1;
    if (listing.open_dirs.size() < Listing::kMostOpen) {
      if (auto opened = base::File::OpenDirectory(path)) {
        dir_fd = opened->fd();
        listing.open_dirs.push_back(std::move(*opened));
      }
    }
    for (const base::DirEntry& file : *module_entries) {
      if (file.kind == base::EntryKind::kDirectory || !file.name.ends_with(".json")) continue;
      std::string file_path = base::JoinPath(path, file.name);
      const size_t module = listing.module_dirs.size() - 1;
      listing.files.push_back(dir_fd >= 0 ? ClassFile{dir_fd, file.name, std::move(file_path), module}
                                          : ClassFile{AT_FDCWD, file_path, file_path, module});
    }
  }
  return listing;
}

bool isOutcomeWord(std::string_view line) {
  static constexpr std::string_view kWords[] = {"fail", "failed", "failure", "error", "errored"};
  while (!line.empty() && (line.back() == ':' || line.back() == '.' || line.back() == '!')) line.remove_suffix(1);
  if (line.empty()) return true;
  for (std::string_view word : kWords) {
    if (line.size() == word.size() &&
        std::equal(line.begin(), line.end(), word.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ModuleDisplayName(std::string_view dir_name) {
  if (dir_name == "python") return "python-tests";
  if (dir_name == "shell") return "shell-tests";
  return std::string(dir_name);
}

std::string_view FirstInformativeLine(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = base::TrimBytes(text.substr(0, end), " \t\r\v\f");
    if (!isOutcomeWord(line)) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

base::Result<RunSummary> SummarizeDir(std::string_view dir, const SummaryOptions& options) {
  auto listing = listModules(dir);
  if (!listing) return base::Fail(std::move(listing.error()));
  const std::vector<ClassFile>& files = listing->files;

  // The files are read and decoded ahead on the other threads and summed
  // up here in reading order, so that the first failure is the first one a
  // reading in order meets, and the lists come out in that order.
  const unsigned helpers = options.threads > 1 ? options.threads - 1 : 0;
  const size_t slowest_kept = options.slowest_kept;
  base::OrderedWork<base::Result<ClassDigest>> work(
      files.size(), helpers, 4096,
      [&](size_t i) -> base::Result<ClassDigest> {
        auto record = readClass(files[i]);
        if (!record) return base::Fail(base::Error::Wrap("reading " + files[i].path, std::move(record.error())));
        return digest(*record, slowest_kept);
      },
      16);

  RunSummary summary;
  summary.total.name = "total";
  std::unordered_set<std::string> keys;  // of the current module
  size_t module = SIZE_MAX;
  for (size_t i = 0; i < files.size(); ++i) {
    auto d = work.Take(i);
    if (!d) return base::Fail(std::move(d.error()));
    if (files[i].module != module) {
      module = files[i].module;
      keys.clear();
      summary.modules.emplace_back().name = ModuleDisplayName(listing->module_dirs[module]);
    }
    if (!keys.insert(d->package + "." + d->class_name).second) continue;
    ModuleTotals& totals = summary.modules.back();
    totals.passed += d->passed;
    totals.failed += d->failed;
    totals.skipped += d->skipped;
    addDuration(totals.duration_ms, d->duration_ms);
    for (auto& [method, message] : d->failures) {
      if (summary.failures.size() == options.failures_kept) break;
      summary.failures.push_back({totals.name, d->package, d->class_name, std::move(method), std::move(message)});
    }
    // A class's slowest are in order, so they merge into the run's.
    for (auto& [method, ms] : d->slowest) {
      SlowMethod slow{totals.name, d->package, d->class_name, std::move(method), ms};
      auto at = std::upper_bound(summary.slowest.begin(), summary.slowest.end(), ms,
                                 [](double value, const SlowMethod& s) { return slower(value, s.duration_ms); });
      if (static_cast<size_t>(at - summary.slowest.begin()) >= slowest_kept) break;
      summary.slowest.insert(at, std::move(slow));
      if (summary.slowest.size() > slowest_kept) summary.slowest.pop_back();
    }
  }
  if (listing->error) return base::Fail(std::move(*listing->error));
  for (const ModuleTotals& totals : summary.modules) {
    summary.total.passed += totals.passed;
    summary.total.failed += totals.failed;
    summary.total.skipped += totals.skipped;
    addDuration(summary.total.duration_ms, totals.duration_ms);
  }
  return summary;
}

}  // namespace ruv::report
