// The per-class files of a report directory, listed once for every reader
// of it: the report step and the summary.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"

namespace ruv::report {

// A per-class file: its name in its module directory, open as dir (or
// AT_FDCWD with name its path), its path for messages, and the module it
// belongs to (an index into ReportListing::module_dirs).
struct ClassFile {
  int dir;
  std::string name;
  std::string path;
  size_t module;
};

// The modules of a report directory are the directories in it, by name;
// their per-class files are the entries ending in ".json" that are not
// directories, by name. A module directory that cannot be listed ends the
// listing: error holds why, and it counts only when no file listed before
// it fails to read.
struct ReportListing {
  std::vector<std::string> module_dirs;  // directory names, modules without files included
  std::vector<ClassFile> files;          // module by module
  std::optional<base::Error> error;
  // At most base::kMostOpenFiles module directories stay open while their
  // files are read, so that opening a file walks no path and a report of
  // many modules leaves the process descriptors to read with; the files of
  // the others, or of one that cannot be opened, are opened by their paths.
  std::vector<base::File> open_dirs;
};

// Lists dir and every module directory in it. Fails when dir itself cannot
// be listed, an empty path included: it names no directory.
base::Result<ReportListing> ListReportDir(std::string_view dir);

}  // namespace ruv::report
