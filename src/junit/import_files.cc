#include "junit/import_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/path.h"
#include "junit/importer.h"
#include "record/per_class_json.h"

namespace ruv::junit {
namespace {

base::Status makeModuleDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Fail(base::Error::FromErrno("mkdir", dir, ec.value()));
  return {};
}

// Adds the path of every "*.xml" and "*.trx" file under dir, in any subdirectory, to
// out. Links to files count as files; links to directories are not
// followed, so a link cannot lead the walk in a circle.
base::Status findXmlFiles(const std::string& dir, std::vector<std::string>& out) {
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(std::move(entries.error()));
  for (const base::DirEntry& entry : *entries) {
    const std::string path = base::JoinPath(dir, entry.name);
    if (entry.kind == base::EntryKind::kDirectory) {
      if (auto found = findXmlFiles(path, out); !found) return found;
    } else if ((entry.kind == base::EntryKind::kFile ||
                (entry.kind == base::EntryKind::kSymlink && !base::IsDirectory(path))) &&
               (entry.name.ends_with(".xml") || entry.name.ends_with(".trx"))) {
      out.push_back(path);
    }
  }
  return {};
}

// The "*.xml" and "*.trx" files under dir, in its subdirectories too, in byte order of
// their paths. Fails when dir cannot be listed or holds none.
base::Result<std::vector<std::string>> xmlFilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  if (auto found = findXmlFiles(dir, files); !found) return base::Fail(std::move(found.error()));
  if (files.empty()) return base::Fail("no .xml or .trx file in the directory or below it");
  // Byte order of the whole paths, so "a.xml" comes before "a/b.xml".
  std::sort(files.begin(), files.end());
  return files;
}

// One step of an import: a file to import, a file met before under this
// or another path, or a directory given that failed.
struct Planned {
  std::string path;
  std::optional<size_t> first;        // the step that met the file first
  std::optional<base::Error> failed;  // why the directory failed
};

// The files to import in order, every directory given standing for the
// files under it. A file that an earlier step names already (by the same
// path, through a directory, or by another path: a link, "./", a hard
// link) is marked with that step. Every file is looked at before
// any is imported, so that a file -clean removes is still known when met
// again.
std::vector<Planned> planImport(std::span<const std::string> files) {
  std::vector<Planned> plan;
  for (const std::string& arg : files) {
    if (!base::IsDirectory(arg)) {
      plan.push_back({.path = arg, .first = std::nullopt, .failed = std::nullopt});
      continue;
    }
    auto found = xmlFilesUnder(arg);
    if (!found) {
      plan.push_back({.path = arg, .first = std::nullopt, .failed = std::move(found.error())});
      continue;
    }
    for (std::string& file : *found)
      plan.push_back({.path = std::move(file), .first = std::nullopt, .failed = std::nullopt});
  }
  // Paths that name no file fail when imported, each by itself.
  std::map<std::pair<dev_t, ino_t>, size_t> seen;
  for (size_t i = 0; i < plan.size(); ++i) {
    struct stat st {};
    if (plan[i].failed || ::stat(plan[i].path.c_str(), &st) != 0) continue;
    const auto [at, added] = seen.try_emplace({st.st_dev, st.st_ino}, i);
    if (!added) plan[i].first = at->second;
  }
  return plan;
}

}  // namespace

base::Result<ImportCounts> ImportFiles(std::span<const std::string> files, const std::string& module_dir,
                                       const ImportOptions& options, const ImportProgress& progress) {
  if (auto made = makeModuleDir(module_dir); !made) return base::Fail(std::move(made.error()));
  auto write = [](base::ByteSink& out, const report::PerClassJSON& record, const report::OutsideStrings& outside) {
    return report::WritePerClassJSON(out, record, outside);
  };
  auto importer = Importer::Create(module_dir, write, std::max(options.threads, 1u) - 1);
  if (!importer) return base::Fail(base::Error::Wrap(module_dir, std::move(importer.error())));
  ImportCounts counts;
  auto import_one = [&](const std::string& file) {
    ++counts.given;
    auto classes = (*importer)->ImportFile(file);
    if (!classes) {
      ++counts.failed;
      if (progress.failed) progress.failed(file, classes.error());
      return;
    }
    if (options.clean && ::unlink(file.c_str()) != 0) {
      ++counts.not_removed;
      if (progress.not_removed) progress.not_removed(file, base::Error::FromErrno("remove", file, errno));
    }
    ++counts.imported;
    if (progress.imported) progress.imported(file, *classes);
  };
  const std::vector<Planned> plan = planImport(files);
  for (const Planned& step : plan) {
    if (step.failed) {
      ++counts.given;
      ++counts.failed;
      if (progress.failed) progress.failed(step.path, *step.failed);
    } else if (step.first) {
      ++counts.repeated;
      if (progress.repeated) progress.repeated(step.path, plan[*step.first].path);
    } else {
      import_one(step.path);
    }
  }
  if (!options.replace) return counts;
  // Removing classes on the word of a partial run would lose results.
  if (counts.failed > 0 || counts.imported == 0) {
    if (progress.replace_skipped) progress.replace_skipped();
    return counts;
  }
  auto removed = (*importer)->RemoveOthers();
  if (!removed) {
    counts.replace_failed = true;
    if (progress.replace_failed) progress.replace_failed(removed.error());
    return counts;
  }
  if (progress.replaced) progress.replaced(*removed);
  return counts;
}

}  // namespace ruv::junit
