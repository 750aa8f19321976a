#include "summary/summary.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/dir.h"
#include "base/file.h"
#include "base/parallel_for.h"
#include "base/path.h"
#include "base/stream.h"
#include "base/text.h"
#include "json/json_reader.h"
#include "record/per_class_json.h"
#include "record/per_class_members.h"
#include "record/report_listing.h"
#include "record/written_form.h"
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
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  std::optional<double> duration_ms;
  std::vector<DigestFailure> failures;                  // in method order
  std::vector<std::pair<std::string, double>> slowest;  // method, duration; slowest first
  std::vector<CurrentMethod> methods;                   // only when the summary keeps them
  std::vector<char> names;                              // of methods
};

// One method as the digest looks at it: its texts either as the record
// holds them or, in a file of the written form, as the string tokens there,
// decoded only for the few methods that are listed.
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

using DecodeText = std::string (*)(std::string_view);

std::string asIs(std::string_view text) { return std::string(text); }

// Whether a sorts before b among the slowest: longer first, and of two
// alike the one read first (stable sorts and merges keep that order).
bool slower(double a, double b) { return a > b; }

void digestMethods(const std::vector<MethodFacts>& methods, DecodeText decode, size_t slowest_kept, ClassDigest& d) {
  const auto name = [&](const MethodFacts& m) {
    std::string text = decode(m.name);
    return text.empty() ? decode(m.display_name) : text;
  };
  std::optional<double> methods_ms;
  std::vector<const MethodFacts*> timed;
  for (size_t i = 0; i < methods.size(); ++i) {
    const MethodFacts& m = methods[i];
    if (!m.success) {
      ++d.skipped;
    } else if (*m.success) {
      ++d.passed;
    } else {
      ++d.failed;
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

ClassDigest digest(const PerClassJSON& record, size_t slowest_kept, bool keep_methods) {
  ClassDigest d;
  if (keep_methods && record.Methods) {
    for (const MethodJSON& m : *record.Methods) {
      CurrentMethod& c = d.methods.emplace_back();
      c.name = m.MethodName;
      c.outcome = !m.Success ? kSkipped : *m.Success ? kPassed : kFailed;
      c.duration_ms = m.DurationMs;
      c.flaky_step =
          std::any_of(m.Labels.begin(), m.Labels.end(), [](const LabelJSON& l) { return l.Type == "FLAKY"; });
    }
    HoldNames(d.methods, d.names);
  }
  d.package = record.PackageName;
  d.class_name = record.ClassName;
  d.duration_ms = record.DurationMs;
  std::vector<MethodFacts> methods;
  if (record.Methods) {
    for (const MethodJSON& m : *record.Methods) {
      const auto output = std::find_if(m.Labels.begin(), m.Labels.end(),
                                       [](const LabelJSON& l) { return l.Type == "STDOUT" || l.Type == "STDERR"; });
      methods.push_back({m.MethodName, m.DisplayName, m.ExceptionText,
                         output == m.Labels.end() ? std::string_view() : std::string_view(output->Text), m.Success,
                         m.DurationMs});
    }
  }
  digestMethods(methods, asIs, slowest_kept, d);
  return d;
}

std::string decodeToken(std::string_view token) { return DecodeStringToken(token); }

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

// The digest of a record that ScanWrittenForm took: one walk along its
// lines, no decoding but of the texts that are listed.
ClassDigest digestWritten(std::string_view text, const RenderedClass& rendered, size_t slowest_kept,
                          bool keep_methods) {
  ClassDigest d;
  d.package = rendered.PackageName;
  d.class_name = rendered.ClassName;
  std::vector<MethodFacts> methods;
  TextArena decoded;  // takes memory only for a name written with escapes
  WrittenDigest walk{methods, d.duration_ms, std::nullopt};
  if (keep_methods) walk.keep.emplace(MethodScan{d.methods, decoded});
  WalkWrittenLines(text, walk);
  if (keep_methods) HoldNames(d.methods, d.names);
  digestMethods(methods, decodeToken, slowest_kept, d);
  return d;
}

void addDuration(std::optional<double>& sum, std::optional<double> part) {
  if (part) sum = sum.value_or(0) + *part;
}

// The first read's size: most per-class files fit.
constexpr size_t kFirstRead = size_t{64} << 10;

// The digest of the record that ReadPerClassJSONFromFile would read, with
// its errors, opening the file in its open module directory. A file of the
// written form is not decoded at all. Opening never waits, and a read that comes back short has met the end of
// a regular file, so that a small file costs one read and no switch to
// waiting. A pipe gives short reads too: a record that the bytes so far do
// not hold is read again from them and on from the file, which waits.
base::Result<ClassDigest> readClass(const ClassFile& file, size_t slowest_kept, bool keep_methods) {
  auto opened = base::File::OpenNonBlockingAt(file.dir, file.name, file.path);
  if (!opened) return base::Fail(std::move(opened.error()));
  const std::unique_ptr<char[]> buf(new char[kFirstRead]);
  auto got = opened->Read(buf.get(), kFirstRead);
  const std::string_view head(buf.get(), got ? *got : 0);
  if (got && *got < kFirstRead) {
    RenderedClass rendered;
    DecodedNames decoded;
    if (ScanWrittenForm(head, rendered, decoded)) return digestWritten(head, rendered, slowest_kept, keep_methods);
    base::StringSource bytes(head);
    if (auto record = ReadPerClassJSON(bytes)) return digest(*record, slowest_kept, keep_methods);
  }
  if (auto blocking = opened->MakeBlocking(); !blocking) return base::Fail(std::move(blocking.error()));
  base::ReadOnSource bytes(head, *opened);
  auto record = ReadPerClassJSON(bytes);
  if (!record) return base::Fail(std::move(record.error()));
  return digest(*record, slowest_kept, keep_methods);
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
  return summary.total.passed == 0 && summary.total.failed == 0 && summary.total.skipped == 0;
}

base::Result<RunSummary> SummarizeDir(std::string_view dir, const SummaryOptions& options) {
  auto listing = ListReportDir(dir);
  if (!listing) return base::Fail(std::move(listing.error()));
  const std::vector<ClassFile>& files = listing->files;

  // The files are read and decoded a batch at a time, on every thread at
  // once, the caller's among them, and summed up here in reading order, so
  // that the first failure is the first one a reading in order meets, and
  // the lists come out in that order. A batch holds the digests of a few
  // hundred files a thread: handing each one to the summing thread on its
  // own, while that thread did no reading, made two threads slower than
  // one. As in the report step, each reading thread holds one file open at
  // a time.
  const unsigned threads = std::clamp(options.threads, 1U, kMostReadingThreads);
  const size_t batch = size_t{256} * threads;
  const size_t slowest_kept = options.slowest_kept;
  std::vector<base::Result<ClassDigest>> digests;
  size_t batch_begin = 0;  // of the batch in digests
  const auto take = [&](size_t i) -> base::Result<ClassDigest> {
    if (i == batch_begin + digests.size()) {
      batch_begin = i;
      const size_t count = std::min(batch, files.size() - i);
      digests.clear();
      digests.resize(count);
      std::atomic<size_t> first_failure = count;  // in the batch
      base::ParallelFor(count, threads, [&](size_t k, unsigned) {
        if (k > first_failure) return;  // a reading in order would not get here
        auto d = readClass(files[i + k], slowest_kept, options.methods);
        if (!d) {
          digests[k] = base::Fail(base::Error::Wrap("reading " + files[i + k].path, std::move(d.error())));
          for (size_t seen = first_failure; k < seen && !first_failure.compare_exchange_weak(seen, k);) {
          }
          return;
        }
        digests[k] = std::move(d);
      });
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
    totals.passed += d->passed;
    totals.failed += d->failed;
    totals.skipped += d->skipped;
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
    summary.total.passed += totals.passed;
    summary.total.failed += totals.failed;
    summary.total.skipped += totals.skipped;
    addDuration(summary.total.duration_ms, totals.duration_ms);
  }
  return summary;
}

}  // namespace ruv::report
