#include "cli/commands.h"

namespace ruv::cli {

int runCompletion(std::span<const std::string>, Console& console) {
  Print(console.err, "ruv completion: not yet available\n");
  return 1;
}

}  // namespace ruv::cli
