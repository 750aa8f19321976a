// The report step: a report directory of module directories full of
// per-class JSON files becomes data scripts and the viewer beside them.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/console.h"

namespace ruv::cli {

// With clean, first removes the earlier outputs directly in dir. Reads every
// module's per-class files before writing anything, then writes one module
// data script per module, data.jsonp and modules.jsonp, and installs the
// viewer, printing one line per module and one for the viewer. Writes and
// prints nothing when no module holds a record. Returns the first failure
// without printing it.
base::Status reportDir(std::string_view dir, bool clean, Console& console);

}  // namespace ruv::cli
