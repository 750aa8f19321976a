#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/flags.h"
#include "report/report_dir.h"

namespace ruv::cli {
namespace {

// The environment variable RUV_THREADS pins how many threads read the
// per-class files, so that tests can compare a run on one thread with a run
// on several. Unset, or anything but a number from 1 up: one per processor.
unsigned readerThreads() {
  constexpr unsigned kMost = 64;
  const char* value = std::getenv("RUV_THREADS");
  if (value == nullptr) return 0;
  const char* end = value + std::strlen(value);
  unsigned threads = 0;
  const auto [stop, error] = std::from_chars(value, end, threads);
  if (error != std::errc() || stop != end) return 0;
  return std::min(threads, kMost);
}

}  // namespace

int runReport(std::span<const std::string> args, Console& console) {
  FlagSet flags("report");
  std::string& dir = flags.String("dir", "ruv", "report directory (contains <module>/ subdirs)");
  bool& clean = flags.Bool("clean", "remove existing output files before regenerating");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  const report::ReportProgress progress{
      .module_written =
          [&](std::string_view module, size_t classes) {
            Print(console.out, "ruv report: wrote module '" + std::string(module) + "' (" + std::to_string(classes) +
                                   " classes)\n");
          },
      .viewer_copied = [&] { Print(console.out, "ruv report: viewer resources copied\n"); },
  };
  // Arguments left after the flags are ignored.
  if (auto done = report::ReportDir(dir, {.clean = clean, .threads = readerThreads()}, progress); !done) {
    Print(console.err, "ruv report: " + done.error().message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
