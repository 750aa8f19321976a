#include "cli/commands.h"

namespace ruv::cli {

int runReport(std::span<const std::string>, Console& console) {
  Print(console.err, "ruv report: not yet available\n");
  return 1;
}

}  // namespace ruv::cli
