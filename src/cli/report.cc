#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"
#include "report/report_dir.h"

namespace ruv::cli {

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
            Print(console.out,
                  "ruv report: wrote module '" + std::string(module) + "' (" + std::to_string(classes) + " classes)\n");
          },
      .viewer_copied = [&] { Print(console.out, "ruv report: viewer resources copied\n"); },
  };
  // Arguments left after the flags are ignored.
  if (auto done = report::ReportDir(dir, {.clean = clean, .threads = workThreads()}, progress); !done) {
    Print(console.err, "ruv report: " + done.error().message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
