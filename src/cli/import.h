// The import command: JUnit XML files to per-class JSON files of one module.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/console.h"

namespace ruv::cli {

struct ImportCounts {
  int given = 0;                // XML files named on the command line
  int imported = 0;             // files whose classes were all written
  int failed = 0;               // files that failed to be read, parsed or written
  int not_removed = 0;          // imported files that -clean failed to delete
  bool replace_failed = false;  // -replace could not remove a class file
};

// The "*.xml" files under dir, in its subdirectories too, in byte order of
// their paths. Fails when dir cannot be listed or holds none.
base::Result<std::vector<std::string>> XmlFilesUnder(const std::string& dir);

// Imports each file in the order given into moduleDir (made when missing),
// a directory standing for XmlFilesUnder it, printing one line per file.
// With clean, deletes each imported file. With replace, and once every file
// imported, removes the class files of moduleDir that the import did not
// write. Fails only when moduleDir cannot be made or prepared.
base::Result<ImportCounts> importFiles(std::span<const std::string> files, const std::string& moduleDir, bool clean,
                                       bool replace, Console& console);

}  // namespace ruv::cli
