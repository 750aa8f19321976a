// The import step: JUnit XML files, and directories of them, into the
// per-class JSON files of one module directory.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ruv::junit {

// What the import step tells its caller about each file, one file after the
// other in the order they are imported, on the calling thread.
struct ImportProgress {
  // The file's classes were all written: its path and how many.
  std::function<void(std::string_view file, size_t classes)> imported;
  // The file, or a directory given, was not imported; nothing of it is
  // kept. The error is the cause alone: the path says what failed.
  std::function<void(std::string_view path, const base::Error& error)> failed;
  // The file was named before, as first (the same path, or another path
  // to the same file); it is imported once, where first named it.
  std::function<void(std::string_view file, std::string_view first)> repeated;
  // The file was imported but could not be deleted; told just before
  // imported.
  std::function<void(std::string_view file, const base::Error& error)> not_removed;
  // Replacing was asked but not every file was imported (or none was):
  // no class file is removed.
  std::function<void()> replace_skipped;
  // Removing the class files of earlier runs failed.
  std::function<void(const base::Error& error)> replace_failed;
  // The class files of earlier runs were removed: how many.
  std::function<void(size_t removed)> replaced;
};

struct ImportOptions {
  // Delete each file whose classes were all written.
  bool clean = false;
  // Once every file is imported, remove the class files of earlier imports
  // in the module directory that this import did not write.
  bool replace = false;
  // Threads that write the class files, the caller's among them; the
  // outputs and the progress are the same however many.
  unsigned threads = 1;
};

struct ImportCounts {
  int given = 0;                // XML files named, directories counted by the files under them, each file once
  int repeated = 0;             // later mentions of a file named before, not imported again
  int imported = 0;             // files whose classes were all written
  int failed = 0;               // files that failed to be read, parsed or written
  int not_removed = 0;          // imported files that clean failed to delete
  bool replace_failed = false;  // replace could not remove a class file
};

// Imports each file in the order given into module_dir (made when missing),
// a directory standing in its place for the "*.xml" and "*.trx" files under it, in its
// subdirectories too, in byte order of their paths; a directory that cannot
// be listed or holds none fails as a file does. A file named again, by any
// path (its device and inode tell), is imported once, at its first mention,
// and told as repeated where named again. Every file's own failure is
// told and counted, and the others go on. Fails only when module_dir cannot
// be made or prepared: "mkdir DIR: reason", or "DIR: cause".
base::Result<ImportCounts> ImportFiles(std::span<const std::string> files, const std::string& module_dir,
                                       const ImportOptions& options, const ImportProgress& progress);

}  // namespace ruv::junit
