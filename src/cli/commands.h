// The command entry points: each takes the arguments after its command word
// and returns the exit code.
#pragma once

#include <span>
#include <string>

#include "cli/console.h"

namespace ruv::cli {

int runConvert(std::span<const std::string> args, Console& console);
int runImport(std::span<const std::string> args, Console& console);
int runReport(std::span<const std::string> args, Console& console);
int runServe(std::span<const std::string> args, Console& console);
int runSummary(std::span<const std::string> args, Console& console);
int runCompletion(std::span<const std::string> args, Console& console);
// Arguments after the word are ignored.
int runVersion(std::span<const std::string> args, Console& console);

}  // namespace ruv::cli
