/*
 * Runs the summary command: it checks the flags, gathers one summary of the report directory, with
 * the history when a file is named, and prints it as text or markdown. The exit code is settled
 * last, so a strict run that returns 1 has still printed its whole summary.
 */
#include "report/summary.h"

#include <string>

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
  const report::TextOptions text;
  const report::MarkdownOptions markdown;
  // The summary keeps as many failures as the chosen format shows, so this must follow the same
  // format that is printed below.
  const size_t failures = format == "text" ? text.failures_shown : markdown.failures_shown;
  // Arguments left after the flags are ignored, as report ignores them.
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
  const bool failed = strict && summary->total.failed > 0;
  // strict_new without a history path was refused above, so summary->history is read only after
  // SummarizeDirWithHistory has succeeded.
  const bool failed_anew = strict_new && summary->history->new_failures > 0;
  return failed || failed_anew ? 1 : 0;
}

}  // namespace ruv::cli
