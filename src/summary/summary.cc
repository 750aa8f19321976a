#include "summary/summary.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "record/per_class_members.h"
#include "record/read_rendered.h"
#include "record/report_listing.h"
#include "record/written_lines.h"
#include "report/aggregate.h"
#include "report/report_dir.h"

namespace ruv::report {
namespace {

// A failed method of a class: its name, its line of the failure text, its
// cause, and its place among the class's methods.
struct DigestFailure {
  std::string method;
  std::string message;  // FirstInformativeLine of its text
  std::string cause;    // FailureCause of the message; empty with it
  size_t index = 0;
};

// What the summary keeps of one per-class file: a few names and numbers in
// place of the whole record, so that the files read ahead cost little memory.
struct ClassDigest {
  std::string package;
  std::string class_name;
  MethodCounts counts;
  std::optional<double> duration_ms;
  std::vector<DigestFailure> failures;                  // in method order
  std::vector<std::pair<std::string, double>> slowest;  // method, duration; slowest first
  std::vector<CurrentMethod> methods;                   // only when the summary keeps them
  std::vector<char> names;                              // of methods
};

// One method as the digest looks at it: its texts as the string tokens of
// the record's written lines, decoded only for the few methods that are
// listed.
struct MethodFacts {
  std::string_view name;
  std::string_view display_name;
  std::string_view exception;
  // The text of its first STDOUT or STDERR step: for a failure without a
  // failure text of its own (CTest's), what the test printed says why.
  std::string_view output;
  std::optional<bool> success;
  std::optional<double> duration_ms;
};

// Whether a sorts before b among the slowest: longer first, and of two
// alike the one read first (stable sorts and merges keep that order).
bool slower(double a, double b) { return a > b; }

std::string decode(std::string_view token) { return DecodeStringToken(token); }

void digestMethods(const std::vector<MethodFacts>& methods, size_t slowest_kept, ClassDigest& d) {
  const auto name = [&](const MethodFacts& m) {
    std::string text = decode(m.name);
    return text.empty() ? decode(m.display_name) : text;
  };
  std::optional<double> methods_ms;
  std::vector<const MethodFacts*> timed;
  for (size_t i = 0; i < methods.size(); ++i) {
    const MethodFacts& m = methods[i];
    if (m.success && !*m.success) {
      std::string message(FirstInformativeLine(decode(m.exception)));
      if (message.empty() && !m.output.empty()) message = FirstInformativeLine(decode(m.output));
      std::string cause = message.empty() ? std::string() : FailureCause(message);
      d.failures.push_back({name(m), std::move(message), std::move(cause), i});
    }
    if (m.duration_ms) {
      methods_ms = methods_ms.value_or(0) + *m.duration_ms;
      if (*m.duration_ms > kReadsAsZeroMs) timed.push_back(&m);
    }
  }
  if (!d.duration_ms) d.duration_ms = methods_ms;
  std::stable_sort(timed.begin(), timed.end(),
                   [](const MethodFacts* a, const MethodFacts* b) { return slower(*a->duration_ms, *b->duration_ms); });
  if (timed.size() > slowest_kept) timed.resize(slowest_kept);
  for (const MethodFacts* m : timed) d.slowest.emplace_back(name(*m), *m->duration_ms);
}

std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The facts of a record's methods, and its own duration, from its lines in
// the written form; with keep, the methods for the history too, through
// the history's own scan, in the same walk.
struct WrittenDigest {
  std::vector<MethodFacts>& methods;
  std::optional<double>& duration_ms;
  std::optional<MethodScan> keep;

  void ClassMember(std::string_view member) {
    if (member.starts_with(members::kDurationMs.written)) {
      duration_ms = number(member.substr(members::kDurationMs.written.size()));
    }
  }
  void Method() {
    methods.emplace_back();
    in_output = false;
    if (keep) keep->Method();
  }
  void MethodMember(std::string_view key, std::string_view value) {
    MethodFacts& m = methods.back();
    if (key == members::kMethodName.key()) {
      m.name = value;
    } else if (key == members::kDisplayName.key()) {
      m.display_name = value;
    } else if (key == members::kSuccess.key()) {
      m.success = value == "true";
    } else if (key == members::kDurationMs.key()) {
      m.duration_ms = number(value);
    } else if (key == members::kExceptionText.key()) {
      m.exception = value;
    }
    if (keep) keep->MethodMember(key, value);
  }
  // A step's type comes before its text.
  void StepMember(std::string_view key, std::string_view value) {
    MethodFacts& m = methods.back();
    if (key == members::kType.key()) {
      in_output = m.output.empty() && (value == "\"STDOUT\"" || value == "\"STDERR\"");
    } else if (in_output && key == members::kText.key()) {
      m.output = value;
      in_output = false;
    }
    if (keep) keep->StepMember(key, value);
  }

  bool in_output = false;  // within a method's first output step
};

// The digest of a record as read (ReadRenderedClassAt): one walk along the
// lines of its JSON text, which is in the written layout whether the file
// was kept as read or decoded and rendered, and no decoding but of the
// texts that are listed. Holds nothing of rendered's texts. Files of
// 64 KiB and more take the written form's fast path here as well, where
// they used to be decoded: a summary of 120 files of 280 KB (2,000 methods
// each) takes 48 against 67 ms on one thread and 13.4 against 16.1 ms on
// eight; of 200 MB of small files, 513 against 521 ms on one thread and
// the same 160 ms on eight (medians of 9 runs, hyperfine).
ClassDigest digest(const RenderedClass& rendered, size_t slowest_kept, bool keep_methods) {
  ClassDigest d;
  d.package = rendered.PackageName;
  d.class_name = rendered.ClassName;
  d.counts = rendered.Counts;
  std::vector<MethodFacts> methods;
  TextArena decoded;  // takes memory only for a name written with escapes
  WrittenDigest walk{methods, d.duration_ms, std::nullopt};
  if (keep_methods) walk.keep.emplace(MethodScan{d.methods, decoded});
  WalkWrittenLines(rendered.JSON, walk);
  if (keep_methods) HoldNames(d.methods, d.names);
  digestMethods(methods, slowest_kept, d);
  return d;
}

void addDuration(std::optional<double>& sum, std::optional<double> part) {
  if (part) sum = sum.value_or(0) + *part;
}

// The failures of each cause, counted as they are read, in reading order.
class CauseTally {
 public:
  // A failure of cause whose informative line is line, in the class read
  // as file number file.
  void add(std::string cause, std::string_view line, size_t file) {
    const auto [at, added] = index_.try_emplace(std::move(cause), tallies_.size());
    if (added) tallies_.push_back({.cause = {std::string(line), 0, 0}, .last_file = file});
    Tally& t = tallies_[at->second];
    ++t.cause.methods;
    if (added || t.last_file != file) ++t.cause.classes;
    t.last_file = file;
  }

  // The causes of more than one method, most methods first, of two alike
  // the one read first.
  std::vector<SharedCause> shared() {
    std::vector<SharedCause> out;
    for (Tally& t : tallies_) {
      if (t.cause.methods > 1) out.push_back(std::move(t.cause));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SharedCause& a, const SharedCause& b) { return a.methods > b.methods; });
    return out;
  }

 private:
  struct Tally {
    SharedCause cause;
    size_t last_file = 0;  // the class of its last failure
  };
  std::unordered_map<std::string, size_t> index_;  // cause to its place in tallies_
  std::vector<Tally> tallies_;                     // in the order first read
};

// Puts the classes by class key within each module, as the report's index
// holds them, their package sizes and the failures' class indexes along.
void sortClasses(RunSummary& summary) {
  std::vector<CurrentClass>& classes = summary.classes;
  std::vector<size_t> order(classes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (auto begin = order.begin(); begin != order.end();) {
    const auto end =
        std::find_if(begin, order.end(), [&](size_t i) { return classes[i].module != classes[*begin].module; });
    std::sort(begin, end, [&](size_t a, size_t b) { return classes[a].class_key < classes[b].class_key; });
    begin = end;
  }
  // Moved along the cycles of the order in place, so that the classes are
  // never held twice.
  std::vector<size_t> place(order.size());  // place[i]: where class i goes
  for (size_t k = 0; k < order.size(); ++k) place[order[k]] = k;
  std::vector<bool> done(order.size());
  for (size_t start = 0; start < order.size(); ++start) {
    if (done[start]) continue;
    CurrentClass held = std::move(classes[start]);
    const size_t held_size = summary.package_sizes[start];
    size_t k = start;
    for (; order[k] != start; k = order[k]) {
      classes[k] = std::move(classes[order[k]]);
      summary.package_sizes[k] = summary.package_sizes[order[k]];
      done[k] = true;
    }
    classes[k] = std::move(held);
    summary.package_sizes[k] = held_size;
    done[k] = true;
  }
  for (FailedMethod& f : summary.failures) {
    if (f.class_index != SIZE_MAX) f.class_index = place[f.class_index];
  }
}

}  // namespace

bool HoldsNoResults(const RunSummary& summary) {
  return summary.total.counts == MethodCounts{};
}

base::Result<RunSummary> SummarizeDir(std::string_view dir, const SummaryOptions& options) {
  auto listing = ListReportDir(dir);
  if (!listing) return base::Fail(std::move(listing.error()));
  const std::vector<ClassFile>& files = listing->files;

  // The files are read and digested a batch at a time, on every thread at
  // once, the caller's among them, and summed up here in reading order, so
  // that the first failure is the first one a reading in order meets, and
  // the lists come out in that order. A batch holds the digests of a few
  // hundred files a thread: handing each one to the summing thread on its
  // own, while that thread did no reading, made two threads slower than
  // one. A digest holds nothing of the text it was taken from, so each
  // thread's arena is cleared after every file: it holds one file at a
  // time. As in the report step, each reading thread holds one file open
  // at a time.
  const unsigned threads = std::clamp(options.threads, 1U, kMostReadingThreads);
  const size_t batch = size_t{256} * threads;
  const size_t slowest_kept = options.slowest_kept;
  std::vector<TextArena> texts(threads);
  std::vector<ClassDigest> digests;
  size_t batch_begin = 0;  // of the batch in digests
  const auto take = [&](size_t i) -> base::Result<ClassDigest> {
    if (i == batch_begin + digests.size()) {
      batch_begin = i;
      const size_t count = std::min(batch, files.size() - i);
      digests.clear();
      digests.resize(count);
      auto read = ReadListedClasses(std::span(files).subspan(i, count), texts,
                                    [&](size_t k, RenderedClass& record, unsigned thread) {
                                      digests[k] = digest(record, slowest_kept, options.methods);
                                      texts[thread].Clear();
                                    });
      if (!read) return base::Fail(std::move(read.error()));
    }
    return std::move(digests[i - batch_begin]);
  };

  RunSummary summary;
  summary.total.name = "total";
  CauseTally causes;
  std::unordered_set<std::string> keys;  // of the current module
  size_t module = SIZE_MAX;
  for (size_t i = 0; i < files.size(); ++i) {
    auto d = take(i);
    if (!d) return base::Fail(std::move(d.error()));
    if (files[i].module != module) {
      module = files[i].module;
      keys.clear();
      summary.modules.emplace_back().name = ModuleDisplayName(listing->module_dirs[module]);
    }
    std::string key = ClassKey(d->package, d->class_name);
    if (!keys.insert(key).second) continue;
    ModuleTotals& totals = summary.modules.back();
    const size_t class_index = options.methods ? summary.classes.size() : SIZE_MAX;
    if (options.methods) {
      summary.package_sizes.push_back(d->package.size());
      summary.classes.push_back({totals.name, std::move(key), std::move(d->methods), std::move(d->names)});
    }
    totals.counts += d->counts;
    addDuration(totals.duration_ms, d->duration_ms);
    for (DigestFailure& f : d->failures) {
      if (!f.cause.empty()) causes.add(std::move(f.cause), f.message, i);
      if (summary.failures.size() == options.failures_kept) continue;
      summary.failures.push_back({totals.name, d->package, d->class_name, std::move(f.method), std::move(f.message),
                                  class_index, f.index, std::nullopt});
    }
    // A class's slowest are in order, so they merge into the run's.
    for (auto& [method, ms] : d->slowest) {
      SlowMethod slow{totals.name, d->package, d->class_name, std::move(method), ms};
      auto at = std::upper_bound(summary.slowest.begin(), summary.slowest.end(), ms,
                                 [](double value, const SlowMethod& s) { return slower(value, s.duration_ms); });
      if (static_cast<size_t>(at - summary.slowest.begin()) >= slowest_kept) break;
      summary.slowest.insert(at, std::move(slow));
      if (summary.slowest.size() > slowest_kept) summary.slowest.pop_back();
    }
  }
  if (listing->error) return base::Fail(std::move(*listing->error));
  summary.causes = causes.shared();
  sortClasses(summary);
  for (const ModuleTotals& totals : summary.modules) {
    summary.total.counts += totals.counts;
    addDuration(summary.total.duration_ms, totals.duration_ms);
  }
  return summary;
}

}  // namespace ruv::report
