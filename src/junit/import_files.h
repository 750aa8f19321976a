// The import step: JUnit XML files, or directories of them, into the
// per-class JSON files of one module directory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ruv::junit {

// The "*.xml" files under dir, in its subdirectories too, in byte order of
// their paths. Links to files count as files; links to directories are not
// followed, so that a link cannot lead the walk in a circle. Fails when dir
// cannot be listed or holds none.
base::Result<std::vector<std::string>> XmlFilesUnder(const std::string& dir);

// What the import step tells its caller as it goes, file by file in order.
struct ImportProgress {
  // A file was imported: its path and the number of classes it named.
  std::function<void(std::string_view file, size_t classes)> file_imported;
  // A file, or a directory given, failed; nothing of it was kept.
  std::function<void(std::string_view file, const base::Error& error)> file_failed;
  // With clean, an imported file could not be deleted: told before the file
  // is told imported.
  std::function<void(std::string_view file, const base::Error& error)> file_not_removed;
};

struct ImportOptions {
  // Delete each file once it is imported.
  bool clean = false;
  // Once every file imported, remove the module's class files that the
  // import did not write.
  bool replace = false;
  // Threads that write the class files, at most base::kMostOpenFiles of
  // them. The outputs are the same bytes however many write them.
  unsigned threads = 1;
};

// What -replace did.
enum class Replaced {
  kNotAsked,
  kSkipped,  // not every file was imported, so nothing was removed
  kDone,     // removed the class files of earlier runs
  kFailed,   // a class file could not be removed
};

struct ImportCounts {
  int given = 0;        // files given, a directory counting its files (or one when it failed)
  int imported = 0;     // files whose classes were all written
  int failed = 0;       // files that failed to be read, parsed or written
  int not_removed = 0;  // imported files that clean failed to delete
  Replaced replaced = Replaced::kNotAsked;
  size_t removed = 0;                        // class files removed, with Replaced::kDone
  std::optional<base::Error> replace_error;  // why one was not, with Replaced::kFailed
};

// Imports each path in the order given into module_dir (made when missing),
// a directory standing for XmlFilesUnder it. A file that fails is told and
// the others go on. Fails only when module_dir cannot be made ("mkdir DIR:
// reason") or prepared ("DIR: cause", see Importer::Create).
base::Result<ImportCounts> ImportFiles(std::span<const std::string> paths, const std::string& module_dir,
                                       const ImportOptions& options, const ImportProgress& progress);

}  // namespace ruv::junit
