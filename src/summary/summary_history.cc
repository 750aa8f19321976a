// The summary's view of the history: the current run against the history
// file, without changing it.
#include <limits>
#include <unordered_map>

#include "base/parallel_for.h"
#include "history/history.h"
#include "summary/summary.h"

namespace ruv::report {
namespace {

// A marked method named by module, package, class and method.
HistoryMethod historyMethod(const RunSummary& summary, const MarkedMethod& m) {
  const size_t package_size = summary.package_sizes[static_cast<size_t>(m.owner - summary.classes.data())];
  const std::string& key = m.owner->class_key;
  return {m.owner->module, key.substr(0, package_size), key.substr(package_size + 1), std::string(m.method->name)};
}

// Marks each listed failure as the analysis found it: new, or failing since
// a run, and flaky.
void markFailures(const HistoryAnalysis& a, RunSummary& summary) {
  std::unordered_map<const CurrentMethod*, const MarkedMethod*> marked;
  for (const MarkedMethod& m : a.methods) {
    if (m.method->outcome == kFailed) marked.emplace(m.method, &m);
  }
  for (FailedMethod& f : summary.failures) {
    FailureHistory& history = f.history.emplace();
    const auto found = marked.find(&summary.classes[f.class_index].methods[f.method_index]);
    if (found == marked.end()) continue;
    const MarkedMethod& m = *found->second;
    history.new_failure = (m.marks & kNewFailure) != 0;
    history.flaky = (m.marks & kFlaky) != 0;
    if (m.marks & kStillFailing) history.since = m.since_label.empty() ? m.since_time : m.since_label;
  }
}

}  // namespace

base::Result<RunSummary> SummarizeDirWithHistory(std::string_view dir, SummaryOptions options, std::string_view path) {
  options.methods = true;
  base::Result<RunSummary> summary = base::Fail(base::Error("not read"));
  base::Result<History> past = History{};
  // The report directory and the history file are read at once when there
  // is more than one thread; they share nothing.
  base::RunBoth(
      options.threads, [&] { summary = SummarizeDir(dir, options); }, [&] { past = ReadHistoryFile(path); });
  if (!summary) return summary;
  if (!past) return base::Fail(base::Error::Wrap("reading history " + std::string(path), std::move(past.error())));
  if (!past->runs.empty() && past->runs.back().digest == RunDigest(summary->classes)) DropLatestRun(*past);
  HistorySummary h;
  h.earlier_runs = past->runs.size();
  // Nothing is kept for a next run: the summary changes no history.
  const HistoryAnalysis a = AnalyseRun(std::move(*past), summary->classes, HistoryRun{},
                                       std::numeric_limits<size_t>::max(), /*keep_next=*/false);
  h.new_failures = a.counts.new_failures;
  h.fixed = a.counts.fixed;
  for (const MarkedMethod& m : a.methods) {
    if (m.marks & kFlaky) h.flaky.push_back(historyMethod(*summary, m));
    if ((m.marks & kFixed) && h.fixed_methods.size() < options.failures_kept) {
      h.fixed_methods.push_back(historyMethod(*summary, m));
    }
  }
  if (h.earlier_runs > 0) markFailures(a, *summary);
  summary->history = std::move(h);
  return summary;
}

}  // namespace ruv::report
