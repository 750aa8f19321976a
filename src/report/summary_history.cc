// The summary's view of the history: the current run against the history
// file, without changing it.
#include <limits>

#include "base/parallel_for.h"
#include "report/history.h"
#include "report/summary.h"

namespace ruv::report {

base::Result<RunSummary> SummarizeDirWithHistory(std::string_view dir, SummaryOptions options, std::string_view path) {
  options.methods = true;
  base::Result<RunSummary> summary = base::Fail(base::Error("not read"));
  base::Result<History> past = History{};
  base::ParallelFor(2, options.threads > 1 ? 2 : 1, [&](size_t i, unsigned) {
    if (i == 0) {
      summary = SummarizeDir(dir, options);
    } else {
      past = ReadHistoryFile(path);
    }
  });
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
    if (m.marks & kFlaky) h.flaky.push_back({m.owner->module, m.owner->class_key, std::string(m.method->name)});
  }
  summary->history = std::move(h);
  return summary;
}

}  // namespace ruv::report
