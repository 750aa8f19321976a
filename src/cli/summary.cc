#include "summary/summary.h"

#include <cerrno>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/quote.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"

namespace ruv::cli {

int runSummary(std::span<const std::string> args, Console& console) {
  FlagSet flags("summary");
  std::string& dir = flags.String("dir", "ruv", "report directory (contains <module>/ subdirs)");
  std::string& format = flags.String("format", "text", "output format: text or markdown");
  bool& strict = flags.Bool("strict", "exit 1 when any method failed");
  std::string& history =
      flags.String("history", "", "history file that report -history keeps: new failures, fixed, flaky");
  bool& strict_new = flags.Bool("strict-new", "exit 1 when a failure is new (needs -history)");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  if (format != "text" && format != "markdown") {
    Print(console.err, "ruv summary: unknown format " + base::Quote(format) + " (use text or markdown)\n");
    return 2;
  }
  if (strict_new && history.empty()) {
    Print(console.err, "ruv summary: -strict-new needs -history <file>\n");
    return 2;
  }
  // The report directory may also come as the one argument: "summary base".
  if (const std::vector<std::string>& rest = flags.Args(); !rest.empty()) {
    if (rest.size() > 1) {
      // Parsing stopped at the directory, so a flag after it would go unread.
      Print(console.err,
            LooksLikeFlag(rest[1])
                ? "ruv summary: flags come before the report directory: " + rest[1] + "\n"
                : "ruv summary: unexpected argument " + base::Quote(rest[1]) + " (one report directory at most)\n");
      return 2;
    }
    if (flags.Given("dir") && dir != rest[0]) {
      Print(console.err, "ruv summary: two report directories given: -dir " + base::Quote(dir) + " and " +
                             base::Quote(rest[0]) + "\n");
      return 2;
    }
    dir = rest[0];
  }
  // Only report -history starts a history: a file that is not there is a
  // mistyped path or a lost cache, and comparing with nothing would let
  // every failure pass as old. The report writes the file by renaming, so
  // once there it stays there.
  if (!history.empty()) {
    if (auto file = base::File::OpenForReading(history); !file && file.error().errnum() == ENOENT) {
      Print(console.err, "ruv summary: reading history " + history + ": " + file.error().message() + "\n");
      return 1;
    }
  }
  const report::TextOptions text;
  const report::MarkdownOptions markdown;
  const size_t failures = format == "text" ? text.failures_shown : markdown.failures_shown;
  const report::SummaryOptions options{.failures_kept = failures, .threads = workThreads()};
  auto summary =
      history.empty() ? report::SummarizeDir(dir, options) : report::SummarizeDirWithHistory(dir, options, history);
  if (!summary) {
    Print(console.err, "ruv summary: " + summary.error().message() + "\n");
    return 1;
  }
  if (format == "text") {
    Print(console.out, report::SummaryText(*summary, {.colour = console.out_is_terminal}));
  } else {
    Print(console.out, report::SummaryMarkdown(*summary, markdown));
  }
  // A gate fails closed: a report without a single result is a wrong path
  // or a runner that wrote nothing, never a pass.
  if ((strict || strict_new) && report::HoldsNoResults(*summary)) {
    Print(console.err, "ruv summary: no test results in " + dir + "\n");
    return 1;
  }
  const bool failed = strict && summary->total.counts.failed > 0;
  const bool failed_anew = strict_new && summary->history->new_failures > 0;
  return failed || failed_anew ? 1 : 0;
}

}  // namespace ruv::cli
