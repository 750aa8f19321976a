#include "cli/commands.h"

namespace ruv::cli {

int runVersion(std::span<const std::string>, Console& console) {
  // The project's version, which the build passes in.
  Print(console.out, "ruv " RUV_VERSION "\n");
  return 0;
}

}  // namespace ruv::cli
