// The report step: a report directory of module directories full of
// per-class JSON files becomes data scripts and the viewer beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ruv::report {

// What the report step tells its caller as it goes, in this order.
struct ReportProgress {
  // A module data script was written: the module display name and the number
  // of per-class files read from the module directory.
  std::function<void(std::string_view module, size_t classes)> module_written;
  // history.jsonp was written: the number of runs in the history's window,
  // this one included.
  std::function<void(size_t runs)> history_written;
  // The viewer files were installed.
  std::function<void()> viewer_copied;
};

// The name a module directory is shown under in data script names, the
// module list and the viewer's tabs: "python" and "shell" read
// "python-tests" and "shell-tests", any other name is its own.
std::string ModuleDisplayName(std::string_view dir_name);

// The history across runs that a report may keep (history/history.h).
struct ReportHistory {
  std::string path;    // the history file
  size_t runs = 30;    // the most runs it keeps, this one included
  std::string label;   // this run's label
  bool reset = false;  // start a new history, whatever path holds
  int64_t time = 0;    // this run's time, in seconds since the epoch
};

// The most threads that read the per-class files of a report directory, in
// the report and in the summary. Each opens and closes one file after
// another, and the kernel serialises that within a process: past 8
// threads on 15 processors, a report of small files took longer and twice
// the processor time, most of it waiting on that lock.
inline constexpr unsigned kMostReadingThreads = 8;

struct ReportOptions {
  // Remove the earlier outputs directly in the report directory first.
  bool clean = false;
  // Threads that read the per-class files, at most kMostReadingThreads of
  // them; 0 means one per processor. The outputs are the same bytes however
  // many read them.
  unsigned threads = 0;
  // Keep a history: read before anything is written (a history that cannot
  // be read fails the report), its temporary file made before anything is
  // written (a history that cannot be replaced fails the report),
  // history.jsonp written after modules.jsonp, and the history file
  // replaced after the viewer is installed.
  const ReportHistory* history = nullptr;
  // Write the split layout (split_scripts.h) in place of the data scripts:
  // a first view that loads only what it shows, for large reports. Either
  // layout removes the other's files that an earlier report wrote.
  bool split = false;
};

// With clean, first removes the earlier outputs directly in dir. Reads every
// module's per-class files before writing anything, then writes one module
// data script per module, data.jsonp and modules.jsonp, and installs the
// viewer. Writes nothing and reports no progress when no module holds a
// record. Returns the first failure. With split, writes the split layout's
// files in place of the data scripts.
base::Status ReportDir(std::string_view dir, const ReportOptions& options, const ReportProgress& progress);

}  // namespace ruv::report
