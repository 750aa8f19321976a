// The convert command: every event log of a directory to a per-class JSON file.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/console.h"

namespace ruv::cli {

struct ConvertCounts {
  int found = 0;        // event logs in the directory
  int converted = 0;    // logs whose JSON file was written and closed
  int failed = 0;       // logs that failed to parse or to be written
  int not_removed = 0;  // converted logs that -clean failed to delete
};

// Converts each ".events" entry of dir, in name order, printing one line per
// log. With clean, deletes each log whose output was written. Fails only
// when dir cannot be listed: "reading DIR: cause".
base::Result<ConvertCounts> convertDir(std::string_view dir, bool clean, Console& console);

}  // namespace ruv::cli
