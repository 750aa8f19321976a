// The import command: JUnit XML files to per-class JSON files of one module.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/console.h"

namespace ruv::cli {

struct ImportCounts {
  int given = 0;        // XML files named on the command line
  int imported = 0;     // files whose classes were all written
  int failed = 0;       // files that failed to be read, parsed or written
  int not_removed = 0;  // imported files that -clean failed to delete
};

// Imports each file in the order given into moduleDir (made when missing),
// printing one line per file. With clean, deletes each imported file. Fails
// only when moduleDir cannot be made or prepared.
base::Result<ImportCounts> importFiles(std::span<const std::string> files, const std::string& moduleDir, bool clean,
                                       Console& console);

}  // namespace ruv::cli
