#include "report/report_dir.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/output_file.h"
#include "base/path.h"
#include "report/aggregate.h"
#include "report/data_scripts.h"
#include "report/per_class_json.h"
#include "report/viewer_files.h"

namespace ruv::report {
namespace {

// Endings of the entry names of the report directory that earlier runs
// wrote, in the order they are removed. Compared case-sensitively; ".js"
// does not take a name ending in ".jsonp".
constexpr std::string_view kCleanSuffixes[] = {".jsonp", ".html", ".js", ".css"};

struct ModuleAlias {
  std::string_view dir_name;
  std::string_view display_name;
};

constexpr ModuleAlias kModuleAliases[] = {
    {"python", "python-tests"},
    {"shell", "shell-tests"},
    {"go-tests", "go-tests"},
};

std::string displayName(const std::string& dir_name) {
  for (const ModuleAlias& alias : kModuleAliases) {
    if (dir_name == alias.dir_name) return std::string(alias.display_name);
  }
  return dir_name;
}

// A module directory that yielded records: every record read from it, in
// file-name order, repeated class keys included.
struct Module {
  std::string dir_name;
  std::vector<RenderedClass> classes;
};

// Only entries of dir itself are considered, by name: no character of dir
// has a pattern meaning.
base::Status cleanOutputs(std::string_view dir) {
  if (dir.empty()) return {};  // names no directory at all
  auto entries = base::ListDir(dir);
  if (!entries) return {};  // nothing there to clean
  for (std::string_view suffix : kCleanSuffixes) {
    for (const base::DirEntry& entry : *entries) {
      if (!entry.name.ends_with(suffix)) continue;
      const std::string path = base::JoinPath(dir, entry.name);
      const int removed = entry.kind == base::EntryKind::kDirectory ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
      if (removed != 0) {
        return base::Fail(base::Error::Wrap("clean " + path, base::Error::FromErrno("remove", path, errno)));
      }
    }
  }
  return {};
}

bool isPerClassFile(const base::DirEntry& entry) {
  return entry.kind != base::EntryKind::kDirectory && entry.name.ends_with(".json");
}

base::Result<Module> readModule(const std::string& path, const std::string& dir_name) {
  auto entries = base::ListDir(path);
  if (!entries) return base::Fail(base::Error::Wrap("reading " + path, entries.error()));
  Module module{dir_name, {}};
  size_t count = 0;
  for (const base::DirEntry& entry : *entries) count += isPerClassFile(entry) ? 1 : 0;
  module.classes.reserve(count);
  for (const base::DirEntry& entry : *entries) {
    if (!isPerClassFile(entry)) continue;
    const std::string file = base::JoinPath(path, entry.name);
    auto record = ReadPerClassJSONFromFile(file);
    if (!record) return base::Fail(base::Error::Wrap("reading " + file, record.error()));
    module.classes.push_back(RenderClass(*record));
  }
  return module;
}

// Every module with at least one record, in the order of the directory names.
base::Result<std::vector<Module>> readModules(std::string_view dir) {
  const std::string context = "reading " + std::string(dir);
  // An empty path would list the working directory; it names no directory.
  if (dir.empty()) return base::Fail(base::Error::Wrap(context, base::Error::FromErrno("open", dir, ENOENT)));
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(base::Error::Wrap(context, entries.error()));
  std::vector<Module> modules;
  for (const base::DirEntry& entry : *entries) {
    if (entry.kind != base::EntryKind::kDirectory) continue;
    auto module = readModule(base::JoinPath(dir, entry.name), entry.name);
    if (!module) return base::Fail(module.error());
    if (!module->classes.empty()) modules.push_back(std::move(*module));
  }
  return modules;
}

void appendRefs(std::vector<const RenderedClass*>& refs, const std::vector<RenderedClass>& classes) {
  for (const RenderedClass& c : classes) refs.push_back(&c);
}

}  // namespace

base::Status ReportDir(std::string_view dir, bool clean, const ReportProgress& progress) {
  if (clean) {
    if (auto cleaned = cleanOutputs(dir); !cleaned) return cleaned;
  }
  auto modules = readModules(dir);
  if (!modules) return base::Fail(modules.error());
  if (modules->empty()) return {};

  std::vector<std::string> display_names;
  for (const Module& module : *modules) {
    const std::string name = displayName(module.dir_name);
    display_names.push_back(name);
    std::vector<const RenderedClass*> refs;
    appendRefs(refs, module.classes);
    const RenderedIndex index = AggregateRendered(refs);
    auto written = base::writeToFile(base::JoinPath(dir, "data." + name + ".jsonp"),
                               [&](base::ByteSink& out) { return WriteJSONPFull(out, name, index); });
    if (!written) return written;
    progress.module_written(name, module.classes.size());
  }

  {
    std::vector<const RenderedClass*> all;
    for (const Module& module : *modules) appendRefs(all, module.classes);
    const RenderedIndex combined = AggregateRendered(all);
    auto written = base::writeToFile(base::JoinPath(dir, "data.jsonp"),
                               [&](base::ByteSink& out) { return WriteCombinedJSONP(out, combined); });
    if (!written) return written;
  }
  auto listed = base::writeToFile(base::JoinPath(dir, "modules.jsonp"),
                            [&](base::ByteSink& out) { return WriteModulesJSONP(out, display_names); });
  if (!listed) return listed;

  if (auto copied = CopyViewerResourcesFromFS(BuiltinFiles(), "viewer", dir); !copied) {
    return base::Fail(base::Error::Wrap("copying viewer", copied.error()));
  }
  progress.viewer_copied();
  return {};
}

}  // namespace ruv::report
