#include "cli/commands.h"

namespace ruv::cli {

int runServe(std::span<const std::string>, Console& console) {
  Print(console.err, "ruv serve: not yet available\n");
  return 1;
}

}  // namespace ruv::cli
