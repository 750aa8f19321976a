#include "report/report_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/file.h"
#include "base/output_file.h"
#include "base/parallel_for.h"
#include "base/path.h"
#include "history/history.h"
#include "record/read_rendered.h"
#include "record/report_listing.h"
#include "report/aggregate.h"
#include "report/data_scripts.h"
#include "report/split_scripts.h"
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

// A module directory: its name and where its records stand among all the
// records read, which are in module order and, within a module, in
// file-name order, repeated class keys included.
struct Module {
  std::string dir_name;
  size_t begin = 0;
  size_t end = 0;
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

// Every record of the report directory, and the modules that yielded them.
struct Records {
  std::vector<TextArena> texts;  // the classes' JSON texts, one arena per thread
  std::vector<RenderedClass> classes;
  std::vector<Module> modules;  // those with at least one record, in name order
};

// Lists the report directory and every module directory (ListReportDir),
// then reads the per-class files on threads threads. The failure returned
// is the one a reading in order would meet first: a failed listing ends the
// listing, and a file of an earlier module that fails to read comes before
// it.
base::Result<Records> readModules(std::string_view dir, unsigned threads) {
  auto listing = ListReportDir(dir);
  if (!listing) return base::Fail(std::move(listing.error()));
  const std::vector<ClassFile>& files = listing->files;
  std::optional<base::Error>& listing_error = listing->error;

  Records records;
  // The files are listed module by module: each module with a file is the
  // run of files that name it.
  for (size_t begin = 0; begin < files.size();) {
    const size_t module = files[begin].module;
    size_t end = begin;
    while (end < files.size() && files[end].module == module) ++end;
    records.modules.push_back(Module{listing->module_dirs[module], begin, end});
    begin = end;
  }

  // Each reading thread holds one file open at a time.
  static_assert(kMostReadingThreads <= base::kMostOpenFiles);
  threads = std::min(threads, kMostReadingThreads);
  records.texts.resize(threads);
  records.classes.resize(files.size());
  auto read = ReadListedClasses(files, records.texts,
                                [&](size_t i, RenderedClass& record, unsigned) { records.classes[i] = record; });
  if (!read) return base::Fail(std::move(read.error()));
  if (listing_error) return base::Fail(std::move(*listing_error));
  return records;
}

std::vector<const RenderedClass*> refs(const std::vector<RenderedClass>& classes, size_t begin, size_t end) {
  std::vector<const RenderedClass*> out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) out.push_back(&classes[i]);
  return out;
}

// What the history's analysis points into: the current classes with a
// method it lists, and the names of theirs written with escapes.
struct MarkedClasses {
  std::deque<CurrentClass> classes;
  TextArena decoded;
};

// The analysis of the current run's classes (module, record; by module,
// then class key) against past. Each class is scanned and handed to the
// analysis in turn: only those with a method it lists are kept, in marked,
// so that the run's methods are never held all at once. Their names are
// views into the records' texts. On one thread: a class costs the scan
// less than threads would cost in starting and meeting.
HistoryAnalysis analyseRun(History past, const std::vector<std::pair<uint32_t, const RenderedClass*>>& classes,
                           const std::vector<std::string>& display_names, const ReportHistory& history,
                           MarkedClasses& marked) {
  CurrentClass c;  // its buffers reused from class to class, unless the analysis keeps it
  const auto scan = [&](const std::vector<std::pair<uint32_t, const RenderedClass*>>& order, const auto& take) {
    for (const auto& [module, record] : order) {
      c.module.assign(display_names[module]);
      // As ClassKey spells it.
      c.class_key.assign(record->PackageName).append(".").append(record->ClassName);
      c.methods.clear();
      ScanMethods(record->JSON, c.methods, marked.decoded);
      take(c);
    }
  };
  // The digest takes the classes by module name, then class key: the
  // order given, but where two module directories' display names are out
  // of that order, in a walk of its own.
  const auto before = [&](const std::pair<uint32_t, const RenderedClass*>& a,
                          const std::pair<uint32_t, const RenderedClass*>& b) {
    const std::string& x = display_names[a.first];
    const std::string& y = display_names[b.first];
    if (x != y) return x < y;
    return ClassKey(a.second->PackageName, a.second->ClassName) < ClassKey(b.second->PackageName, b.second->ClassName);
  };
  const bool sorted =
      std::adjacent_find(display_names.begin(), display_names.end(),
                         [](const std::string& a, const std::string& b) { return a >= b; }) == display_names.end() ||
      std::is_sorted(classes.begin(), classes.end(), before);
  RunTally tally;
  HistoryRun named;  // its totals and digest come at the end
  named.time = HistoryTime(history.time);
  named.label = history.label;
  RunAnalyser analyser(std::move(past), named, history.runs);
  scan(classes, [&](CurrentClass& scanned) {
    tally.Add(scanned);
    // Where the analysis points into it, where it stays.
    CurrentClass& held = marked.classes.emplace_back(std::move(scanned));
    if (!analyser.Add(held)) {
      scanned = std::move(held);
      marked.classes.pop_back();
    }
  });
  HistoryRun run = tally.Run(named.time, named.label);
  if (!sorted) {
    std::vector<std::pair<uint32_t, const RenderedClass*>> order = classes;
    std::stable_sort(order.begin(), order.end(), before);
    RunTally digest;
    scan(order, [&](const CurrentClass& scanned) { digest.Add(scanned); });
    run.digest = digest.Run({}, {}).digest;
  }
  return analyser.Finish(std::move(run));
}

}  // namespace

std::string ModuleDisplayName(std::string_view dir_name) {
  for (const ModuleAlias& alias : kModuleAliases) {
    if (dir_name == alias.dir_name) return std::string(alias.display_name);
  }
  return std::string(dir_name);
}

namespace {

// What the report reads before it writes: the module directories' records
// and the history of the runs before.
struct ReportInputs {
  std::optional<base::Result<Records>> records;
  base::Result<History> past = History{};
};

// Reads the module directories and, unless it is being reset, the history
// file, the two at once on threads of their own where there is more than
// one thread.
ReportInputs readInputs(std::string_view dir, const ReportHistory* history, unsigned threads) {
  const bool read_history = history && !history->reset;
  ReportInputs inputs;
  const auto read_modules = [&] { inputs.records = readModules(dir, threads); };
  if (!read_history) {
    read_modules();
    return inputs;
  }
  base::RunBoth(threads, read_modules, [&] { inputs.past = ReadHistoryFile(history->path); });
  return inputs;
}

// Writes each module's data script, and gives the display names of the
// modules, in order, and, where a history is kept, the classes for it: by
// module (an index into display_names) and class key.
base::Status writeModuleScripts(std::string_view dir, const Records& records, bool keeps_history, bool background,
                                const ReportProgress& progress, std::vector<std::string>& display_names,
                                std::vector<std::pair<uint32_t, const RenderedClass*>>& current) {
  for (const Module& module : records.modules) {
    const std::string name = ModuleDisplayName(module.dir_name);
    display_names.push_back(name);
    const RenderedIndex index = AggregateRendered(refs(records.classes, module.begin, module.end));
    if (keeps_history) {
      for (const auto& [key, record] : index.ClassData) {
        current.emplace_back(static_cast<uint32_t>(display_names.size() - 1), record);
      }
    }
    auto written = base::writeToFile(base::JoinPath(dir, "data." + name + ".jsonp"),
                                     [&](base::ByteSink& out) { return WriteJSONPFull(out, name, index, background); });
    if (!written) return written;
    progress.module_written(name, module.end - module.begin);
  }
  return {};
}

// Writes data.jsonp, every module's classes together, and modules.jsonp,
// the list of modules.
base::Status writeCombinedScripts(std::string_view dir, const std::vector<RenderedClass>& classes,
                                  const std::vector<std::string>& display_names, bool background) {
  const RenderedIndex combined = AggregateRendered(refs(classes, 0, classes.size()));
  auto written = base::writeToFile(base::JoinPath(dir, "data.jsonp"),
                                   [&](base::ByteSink& out) { return WriteCombinedJSONP(out, combined, background); });
  if (!written) return written;
  return base::writeToFile(base::JoinPath(dir, "modules.jsonp"),
                           [&](base::ByteSink& out) { return WriteModulesJSONP(out, display_names); });
}

// Writes the split layout's files (split_scripts.h) in place of the data
// scripts, and gives display_names and current as writeModuleScripts does.
// Modules that share a display name are one module to the viewer, which
// shows the last of them where the first stands, as it does the default
// layout's data script of that name, which the last one wrote.
base::Status writeSplitLayout(std::string_view dir, const Records& records, bool keeps_history, unsigned threads,
                              const ReportProgress& progress, std::vector<std::string>& display_names,
                              std::vector<std::pair<uint32_t, const RenderedClass*>>& current) {
  // Each module's index on a thread; the indexes stay in module order.
  std::vector<RenderedIndex> indexes(records.modules.size());
  base::ParallelFor(indexes.size(), threads, [&](size_t i, unsigned) {
    const Module& module = records.modules[i];
    indexes[i] = AggregateRendered(refs(records.classes, module.begin, module.end));
  });
  std::vector<SplitModule> modules;
  for (size_t i = 0; i < records.modules.size(); ++i) {
    const std::string name = ModuleDisplayName(records.modules[i].dir_name);
    display_names.push_back(name);
    RenderedIndex& index = indexes[i];
    if (keeps_history) {
      for (const auto& [key, record] : index.ClassData) {
        current.emplace_back(static_cast<uint32_t>(display_names.size() - 1), record);
      }
    }
    const auto same =
        std::find_if(modules.begin(), modules.end(), [&](const SplitModule& m) { return m.name == name; });
    if (same != modules.end()) {
      same->index = std::move(index);
    } else {
      modules.push_back(SplitModule{.name = name, .index = std::move(index)});
    }
  }
  if (auto written = WriteSplitScripts(dir, modules, threads); !written) return written;
  for (const Module& module : records.modules) {
    progress.module_written(ModuleDisplayName(module.dir_name), module.end - module.begin);
  }
  return {};
}

// Removes history.jsonp where no history is kept: an earlier report's
// history would stand beside data it does not describe.
base::Status removeStaleHistoryScript(std::string_view dir) {
  const std::string stale = base::JoinPath(dir, "history.jsonp");
  if (::unlink(stale.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::Error::FromErrno("remove", stale, errno));
  }
  return {};
}

}  // namespace

base::Status ReportDir(std::string_view dir, const ReportOptions& options, const ReportProgress& progress) {
  const ReportHistory* history = options.history;
  const unsigned threads = options.threads > 0 ? options.threads : std::max(1U, std::thread::hardware_concurrency());
  // The history file is read on a thread of its own while the module
  // directories are read. Cleaning waits for both: it removes no module
  // directory that holds files, so the records read are those a reading
  // after it would find, and a history that cannot be read leaves the
  // directory as it was.
  ReportInputs inputs = readInputs(dir, history, threads);
  if (!inputs.past) {
    return base::Fail(
        base::Error::Wrap("reading history " + history->path,
                          base::Error(inputs.past.error().message() + " (use -history-reset to start a new history)")));
  }
  const base::Result<Records>& records = *inputs.records;
  // Whether the history file can be replaced is known before anything is
  // written or cleaned: a report whose history cannot follow it is not
  // begun, so that the report and its history describe the same runs. The
  // temporary file made for it is held until the history is written.
  std::optional<HistoryReplacement> replacement;
  if (history && records && !records->modules.empty()) {
    auto begun = HistoryReplacement::Begin(history->path);
    if (!begun) return base::Fail(base::Error::Wrap("writing history " + history->path, begun.error()));
    replacement.emplace(std::move(*begun));
  }
  if (options.clean) {
    if (auto cleaned = cleanOutputs(dir); !cleaned) return cleaned;
  }
  if (!records) return base::Fail(records.error());
  if (records->modules.empty()) return {};

  // A second thread writes each script while the main one composes it.
  const bool background = threads > 1;
  std::vector<std::string> display_names;
  // The classes for the history: their methods are taken once the scripts
  // are written, a class at a time.
  std::vector<std::pair<uint32_t, const RenderedClass*>> current;  // module, record
  if (options.split) {
    if (auto written = writeSplitLayout(dir, *records, history != nullptr, threads, progress, display_names, current);
        !written) {
      return written;
    }
  } else {
    if (auto written =
            writeModuleScripts(dir, *records, history != nullptr, background, progress, display_names, current);
        !written) {
      return written;
    }
    if (auto written = writeCombinedScripts(dir, records->classes, display_names, background); !written) {
      return written;
    }
    // A split report's files would describe other data.
    if (auto removed = RemoveSplitFiles(dir); !removed) return removed;
  }

  MarkedClasses marked;  // what analysis points into
  std::optional<HistoryAnalysis> analysis;
  if (!history) {
    if (auto removed = removeStaleHistoryScript(dir); !removed) return removed;
  } else {
    analysis = analyseRun(std::move(*inputs.past), current, display_names, *history, marked);
    auto written = base::writeToFile(base::JoinPath(dir, "history.jsonp"),
                                     [&](base::ByteSink& out) { return WriteHistoryJSONP(out, *analysis); });
    if (!written) return written;
    if (progress.history_written) progress.history_written(analysis->runs.size());
  }

  if (auto copied = CopyViewerResourcesFromFS(BuiltinFiles(), "viewer", dir); !copied) {
    return base::Fail(base::Error::Wrap("copying viewer", copied.error()));
  }
  progress.viewer_copied();
  if (analysis) {
    if (auto kept = replacement->Commit(analysis->next); !kept) {
      return base::Fail(base::Error::Wrap("writing history " + history->path, kept.error()));
    }
  }
  return {};
}

}  // namespace ruv::report
