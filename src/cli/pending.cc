// Commands whose work has not landed yet: they answer so, and fail.
#include "cli/commands.h"

namespace ruv::cli {
namespace {

int notYetAvailable(std::string_view word, Console& console) {
  Print(console.err, "ruv " + std::string(word) + ": not yet available\n");
  return 1;
}

}  // namespace

int runReport(std::span<const std::string>, Console& console) { return notYetAvailable("report", console); }
int runServe(std::span<const std::string>, Console& console) { return notYetAvailable("serve", console); }
int runCompletion(std::span<const std::string>, Console& console) { return notYetAvailable("completion", console); }

}  // namespace ruv::cli
