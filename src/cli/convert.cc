/*
 * Runs the convert command: parses the flags, hands the directory to events::ConvertDir and turns
 * the resulting counts into an exit code. Progress lines are printed through callbacks while the
 * conversion runs, and the summary line follows from the counts afterwards. Usage mistakes give 2,
 * failures of the work give 1.
 */
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"
#include "events/convert_dir.h"

namespace ruv::cli {

int runConvert(std::span<const std::string> args, Console& console) {
  FlagSet flags("convert");
  // These references point into flags and hold the defaults until Parse has run.
  bool& clean = flags.Bool("clean", "delete .events files after a successful conversion");
  bool& strict = flags.Bool("strict", "exit non-zero if any .events file fails to convert");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  if (flags.Args().empty() || flags.Args().front().empty()) {
    Print(console.err, "ruv convert: missing <dir>\n");
    return 2;
  }
  const auto tell = [&](const base::Error& error) { Print(console.err, "ruv convert: " + error.message() + "\n"); };
  const events::ConvertProgress progress{
      .converted =
          [&](std::string_view log, std::string_view json) {
            Print(console.out, "ruv convert: " + std::string(log) + " -> " + std::string(json) + "\n");
          },
      .failed = tell,
      .not_removed = tell,
  };
  auto counts = events::ConvertDir(flags.Args().front(), {.clean = clean, .threads = workThreads()}, progress);
  if (!counts) {
    tell(counts.error());
    return 1;
  }
  // The checks run in order and the first that matches decides the message; a directory without
  // logs is no failure.
  if (counts->found == 0) {
    Print(console.out, "ruv convert: no .events files found\n");
    return 0;
  }
  // This gives 1 even without -strict, which matters only when some logs were converted: 2 failed
  // of 5 gives 0 without it and 1 with it.
  if (counts->converted == 0) {
    Print(console.err, "ruv convert: " + std::to_string(counts->found) + " .events file(s) found, none converted\n");
    return 1;
  }
  if (counts->not_removed > 0) {
    Print(console.err,
          "ruv convert: " + std::to_string(counts->not_removed) + " .events file(s) could not be removed\n");
    return 1;
  }
  if (strict && counts->failed > 0) {
    Print(console.err, "ruv convert: " + std::to_string(counts->failed) + " of " + std::to_string(counts->found) +
                           " .events file(s) failed\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
