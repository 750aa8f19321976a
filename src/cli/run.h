// The entry point and the dispatcher of the command words.
#pragma once

#include <span>
#include <string>

#include "cli/console.h"

namespace ruv::cli {

// The usage text: ten lines, the description column at the 45th character.
inline constexpr std::string_view kUsageText =
    "usage: ruv <command> [flags]\n"
    "\n"
    "commands:\n"
    "  convert [-clean] <dir>                    .events -> per-class .json\n"
    "  import  [-module <name>] <file.xml>...    JUnit XML -> per-class .json\n"
    "  report  [-dir <dir>] [-clean]             aggregate .json -> JSONP + viewer\n"
    "  summary [-dir <dir>] [-format <fmt>]      totals, failures, slowest methods\n"
    "  serve   [-dir <dir>] [-addr <host:port>]  serve the report over HTTP\n"
    "  completion <bash|zsh>                     print shell completion\n"
    "  version                                   print the version\n";

// Writes the usage text to standard error.
void usage(Console& console);

// Runs the command named by args[0] with the rest of args and returns the
// process exit code: 0 success or help, 1 the work failed, 2 bad usage.
int run(std::span<const std::string> args, Console& console);

// The process entry point: the arguments after the program path, the
// standard streams, SIGPIPE ignored so a closed pipe cannot end the process.
int Main(int argc, char** argv);

}  // namespace ruv::cli
