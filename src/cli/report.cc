/*
 * Turns the report command's arguments into one call of report::ReportDir, and its outcome into
 * printed lines and an exit code. The checks run in order, flags first, then the history
 * combination and the run count, and each refusal returns 2 before ReportDir is called. Progress
 * arrives through callbacks that print to standard output, while a failure goes to standard error
 * and returns 1.
 */
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"
#include "report/report_dir.h"

namespace ruv::cli {

int runReport(std::span<const std::string> args, Console& console) {
  FlagSet flags("report");
  // These references point into flags and hold the defaults until Parse fills them.
  std::string& dir = flags.String("dir", "ruv", "report directory (contains <module>/ subdirs)");
  bool& clean = flags.Bool("clean", "remove existing output files before regenerating");
  std::string& history_path = flags.String("history", "", "history file: read, then rewritten with this run");
  std::string& history_runs = flags.String("history-runs", "30", "runs the history keeps, this one included");
  std::string& label = flags.String("label", "", "this run's label in the history (a commit, a build number)");
  bool& history_reset = flags.Bool("history-reset", "start a new history, ignoring what the history file holds");
  bool& split = flags.Bool("split", "write data the viewer loads as views need it (for large reports)");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  // The history's flags without the history would be silently ignored.
  if (history_path.empty()) {
    for (const char* flag : {"label", "history-runs", "history-reset"}) {
      // Given is asked rather than the value, so "-history-runs 30" is caught although it equals
      // the default.
      if (!flags.Given(flag)) continue;
      Print(console.err, "ruv report: -" + std::string(flag) + " needs -history\n");
      return 2;
    }
  }
  uint32_t runs = 0;
  const auto [end, ec] = std::from_chars(history_runs.data(), history_runs.data() + history_runs.size(), runs);
  // Each test catches its own case: "" and "-5" hold no unsigned number and "4294967296" overflows
  // 32 bits, which ec reports; "30x" parses as 30 but stops before the end; "0" fails the last
  // test.
  if (ec != std::errc() || end != history_runs.data() + history_runs.size() || runs < 1) {
    Print(console.err,
          "ruv report: invalid -history-runs " + base::Quote(history_runs) + " (use a whole number from 1)\n");
    return 2;
  }
  const report::ReportProgress progress{
      .module_written =
          [&](std::string_view module, size_t classes) {
            Print(console.out,
                  "ruv report: wrote module '" + std::string(module) + "' (" + std::to_string(classes) + " classes)\n");
          },
      .history_written =
          [&](size_t kept) {
            Print(console.out, "ruv report: history of " + std::to_string(kept) + (kept == 1 ? " run\n" : " runs\n"));
          },
      .viewer_copied = [&] { Print(console.out, "ruv report: viewer resources copied\n"); },
  };
  // Built even when no history was asked for, and then left out of the options by a null pointer.
  // The time is in whole seconds since the epoch, read before the report work starts.
  const report::ReportHistory history{
      .path = history_path,
      .runs = runs,
      .label = label,
      .reset = history_reset,
      .time =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
  };
  // Arguments left after the flags are ignored.
  const report::ReportOptions options{
      .clean = clean, .threads = workThreads(), .history = history_path.empty() ? nullptr : &history, .split = split};
  if (auto done = report::ReportDir(dir, options, progress); !done) {
    Print(console.err, "ruv report: " + done.error().message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
