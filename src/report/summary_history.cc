// The summary's view of the history: the current run against the history
// file, without changing it.
#include <limits>

#include "report/history.h"
#include "report/summary.h"

namespace ruv::report {

base::Status AddHistory(RunSummary& summary, std::string_view path) {
  auto past = ReadHistoryFile(path);
  if (!past) return base::Fail(base::Error::Wrap("reading history " + std::string(path), std::move(past.error())));
  if (!past->runs.empty() && past->runs.back().digest == RunDigest(summary.classes)) DropLatestRun(*past);
  HistorySummary h;
  h.earlier_runs = past->runs.size();
  const HistoryAnalysis a =
      AnalyseRun(std::move(*past), summary.classes, HistoryRun{}, std::numeric_limits<size_t>::max());
  h.new_failures = a.counts.new_failures;
  h.fixed = a.counts.fixed;
  for (const MarkedMethod& m : a.methods) {
    if (m.marks & kFlaky) h.flaky.push_back({m.owner->module, m.owner->class_key, m.method->name});
  }
  summary.history = std::move(h);
  return {};
}

}  // namespace ruv::report
