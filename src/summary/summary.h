// The run at a glance: totals per module and overall, the failed methods and
// the slowest ones, read from a report directory the way the report step
// reads it, and written as aligned plain text or as a Markdown table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "history/history.h"
#include "record/method_counts.h"
#include "summary/failure_cause.h"

namespace ruv::report {

struct ModuleTotals {
  std::string name;  // the module display name
  MethodCounts counts;
  // The sum of the class durations, where any class has one: a class's own
  // duration, else the sum of its methods'.
  std::optional<double> duration_ms;
};

// How a failure stands against the history's earlier runs.
struct FailureHistory {
  bool new_failure = false;  // passed, or had no outcome, before
  bool flaky = false;
  // Still failing: the run its failures began in, by its label, or by its
  // time where it has none. Empty for a new failure.
  std::string since;
};

struct FailedMethod {
  std::string module;
  std::string package;
  std::string class_name;
  std::string method;
  std::string message;  // FirstInformativeLine of the failure text
  // Where SummaryOptions::methods kept the classes: the failure's class in
  // RunSummary::classes and its place among that class's methods, by which
  // the history's marks find it.
  size_t class_index = SIZE_MAX;
  size_t method_index = 0;
  // Set by SummarizeDirWithHistory where the history has earlier runs.
  std::optional<FailureHistory> history;
};

// A cause (FailureCause) that more than one failed method shares.
struct SharedCause {
  std::string line;     // the informative line of its first failure in reading order
  int64_t methods = 0;  // the failed methods of this cause
  int64_t classes = 0;  // the classes they belong to
};

struct SlowMethod {
  std::string module;
  std::string package;
  std::string class_name;
  std::string method;
  double duration_ms = 0;
};

// A method the history found flaky or fixed, named as the failed list
// names its methods.
struct HistoryMethod {
  std::string module;
  std::string package;
  std::string class_name;
  std::string method;
};

// The run against a history file (report/history.h).
struct HistorySummary {
  size_t earlier_runs = 0;  // the runs of the history it was compared with
  int64_t new_failures = 0;
  int64_t fixed = 0;
  std::vector<HistoryMethod> flaky;  // by module, class key, method order
  // The first fixed ones, as many as SummaryOptions::failures_kept, in the
  // flaky list's order; fixed counts all.
  std::vector<HistoryMethod> fixed_methods;
};

struct RunSummary {
  std::vector<ModuleTotals> modules;   // in the report's module order
  ModuleTotals total;                  // the sums over the modules
  std::vector<FailedMethod> failures;  // the first ones in reading order; total.counts.failed counts all
  // The causes that more than one failed method shares, over every failure
  // (not only those listed): most methods first, ties in reading order.
  std::vector<SharedCause> causes;
  std::vector<SlowMethod> slowest;  // slowest first; ties in reading order
  // Every class with its methods' outcomes, by module and class key; only
  // when SummaryOptions::methods asked for them.
  std::vector<CurrentClass> classes;
  // The bytes of classes[i].class_key that are its package: a class key is
  // the package, a dot and the class (ClassKey), and either may hold dots.
  std::vector<size_t> package_sizes;
  std::optional<HistorySummary> history;  // set by SummarizeDirWithHistory
};

// Whether the run holds no test result at all: no method passed, failed or
// was skipped, as when the directory holds no per-class file.
bool HoldsNoResults(const RunSummary& summary);

// The longest duration that reads "0 ms": methods of this many milliseconds
// or fewer are never among the slowest, where they would say nothing.
inline constexpr double kReadsAsZeroMs = 0.5;

struct SummaryOptions {
  size_t failures_kept = 200;  // failed methods listed in RunSummary::failures, fixed ones in its history
  size_t slowest_kept = 10;    // of the methods longer than kReadsAsZeroMs
  unsigned threads =
      1;  // threads that read the per-class files, the caller's among them; at most base::kMostOpenFiles are used
  bool methods = false;  // keep every method's outcome in RunSummary::classes
};

// Reads every module's per-class files as the report step does (the same
// modules, the same files, the same errors, the first of them in reading
// order) and sums them up. A class whose key an earlier file of its module
// took is left out, as the module's report index leaves it out.
base::Result<RunSummary> SummarizeDir(std::string_view dir, const SummaryOptions& options);

// SummarizeDir with every method's outcome kept, compared with the history
// file at path, which is read meanwhile on a thread of its own; sets
// summary.history and, where the history has earlier runs, each listed
// failure's history. Where the history's newest run is this very run (the
// same digest: the report command added it already), the runs before it are
// compared with. A file that does not exist is an error, as any other
// that cannot be read: only the report command starts a history. The
// errors of SummarizeDir come first, then "reading history PATH: cause".
base::Result<RunSummary> SummarizeDirWithHistory(std::string_view dir, SummaryOptions options, std::string_view path);

struct TextOptions {
  size_t failures_shown = 50;
  bool colour = false;  // failure counts and the failures' heading in red
};

// Plain text for a terminal: columns aligned by the width the characters
// take, control characters shown as "?" so a name cannot drive the terminal.
std::string SummaryText(const RunSummary& summary, const TextOptions& options);

struct MarkdownOptions {
  size_t failures_shown = 200;
  // The whole text stays below this many bytes, every table counted: the
  // headings, the totals row and the notes always show, and the rows of the
  // modules, flaky, failed, fixed and slowest lists share what is left; rows
  // past a list's share are not listed, and a note says how many. Cells
  // longer than a thousand characters are cut, so that one row stays small.
  size_t max_bytes = size_t{1} << 20;
};

// Markdown tables for a CI job page.
std::string SummaryMarkdown(const RunSummary& summary, const MarkdownOptions& options);

}  // namespace ruv::report
