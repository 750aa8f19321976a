// The analyses of the current run against the history, the history kept for
// the next run, and history.jsonp.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "base/stream.h"
#include "history/history.h"
#include "json/json_reader.h"
#include "json/json_text.h"
#include "record/per_class_members.h"
#include "record/written_lines.h"

namespace ruv::report {
namespace {

constexpr double kNoDuration = std::numeric_limits<double>::quiet_NaN();

// How much slower, at least, a method must be to be marked slower: more than
// twice its median and by this many milliseconds.
constexpr double kSlowerFactor = 2;
constexpr double kSlowerMs = 100;

bool hasOutcome(char c) { return c == kPassed || c == kFailed; }

// FNV-1a, 64 bits, on from a state h: a digest that only has to tell runs
// apart, not resist anyone.
struct Fnv {
  uint64_t h;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  }
  void add(char c) { add(std::string_view(&c, 1)); }
};

// Reduces a method's past to the runs from first on.
void dropRuns(MethodPast& m, size_t first) {
  if (first == 0) return;
  if (m.steady != 0) {
    m.from = m.from > first ? static_cast<uint32_t>(m.from - first) : 0;
    m.to = m.to >= first ? static_cast<uint32_t>(m.to - first) : 0;
  } else {
    std::string& outcomes = m.Edit().outcomes;
    outcomes.erase(0, std::min(first, outcomes.size()));
  }
  if (!m.durations().empty()) {
    std::vector<double>& durations = m.Edit().durations;
    durations.erase(durations.begin(),
                    durations.begin() + static_cast<std::ptrdiff_t>(std::min(first, durations.size())));
  }
}

bool presentIn(const MethodPast& m, size_t runs) {
  for (size_t i = 0; i < runs; ++i) {
    if (OutcomeAt(m, i) != kAbsent) return true;
  }
  return false;
}

}  // namespace

void MakeSteadyIfUniform(MethodPast& m) {
  if (m.steady != 0) return;
  const std::string& outcomes = m.outcomes();
  const size_t first = outcomes.find_first_not_of(kAbsent);
  if (first == std::string::npos) return;
  const size_t last = outcomes.find_last_not_of(kAbsent);
  const char c = outcomes[first];
  for (size_t i = first; i <= last; ++i) {
    if (outcomes[i] != c) return;
  }
  m.steady = c;
  m.from = static_cast<uint32_t>(first);
  m.to = static_cast<uint32_t>(last);
  m.Edit().outcomes.clear();
  m.DropEmptyDetail();
}

namespace {
const MethodDetail kNoDetail;
}  // namespace

const MethodDetail& MethodPast::detail() const { return detail_ ? *detail_ : kNoDetail; }

MethodDetail& MethodPast::Edit() {
  if (!detail_) detail_ = std::make_unique<MethodDetail>();
  return *detail_;
}

void MethodPast::DropEmptyDetail() {
  if (detail_ && detail_->outcomes.empty() && detail_->durations.empty() && !detail_->since) detail_.reset();
}

MethodPast& MethodPast::operator=(const MethodPast& other) {
  if (this == &other) return *this;
  name = other.name;
  nth = other.nth;
  steady = other.steady;
  from = other.from;
  to = other.to;
  detail_ = other.detail_ ? std::make_unique<MethodDetail>(*other.detail_) : nullptr;
  return *this;
}

namespace {

// Sorts methods for look-ups by name and nth.
bool byKey(const MethodPast* a, const MethodPast* b) {
  return a->name != b->name ? a->name < b->name : a->nth < b->nth;
}

// Whether durations still hold one worth keeping.
bool worthKeeping(const std::vector<double>& durations) {
  return std::any_of(durations.begin(), durations.end(), [](double d) { return d >= kKeptDurationMs; });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

bool MethodPast::operator==(const MethodPast& o) const {
  const std::shared_ptr<const RunName>& a = since();
  const std::shared_ptr<const RunName>& b = o.since();
  const bool same_since = a && b ? *a == *b : !a && !b;
  return name == o.name && nth == o.nth && steady == o.steady && from == o.from && to == o.to &&
         outcomes() == o.outcomes() && durations() == o.durations() && same_since;
}

char OutcomeAt(const MethodPast& m, size_t run) {
  if (m.steady == 0) return run < m.outcomes().size() ? m.outcomes()[run] : kAbsent;
  return run >= m.from && run <= m.to ? m.steady : kAbsent;
}

void KeepLatestRuns(History& history, size_t keep) {
  const size_t runs = history.runs.size();
  if (runs <= keep) return;
  const size_t first = runs - keep;
  history.runs.erase(history.runs.begin(), history.runs.begin() + first);
  for (ClassPast& c : history.classes) {
    std::erase_if(c.methods, [&](MethodPast& m) {
      const bool gone =
          m.steady != 0 ? m.to < first : m.outcomes().find_first_not_of(kAbsent, first) == std::string::npos;
      if (gone) return true;
      dropRuns(m, first);
      MakeSteadyIfUniform(m);
      if (!m.durations().empty() && !worthKeeping(m.durations())) m.Edit().durations.clear();
      m.DropEmptyDetail();
      return false;
    });
  }
  std::erase_if(history.classes, [](const ClassPast& c) { return c.methods.empty(); });
}

void DropLatestRun(History& history) {
  if (history.runs.empty()) return;
  history.runs.pop_back();
  const size_t runs = history.runs.size();
  for (ClassPast& c : history.classes) {
    std::erase_if(c.methods, [&](MethodPast& m) {
      if (m.steady != 0) {
        if (m.from >= runs) return true;
        m.to = std::min<uint32_t>(m.to, static_cast<uint32_t>(runs - 1));
      } else {
        m.Edit().outcomes.resize(runs);
        if (!presentIn(m, runs)) return true;
        MakeSteadyIfUniform(m);
      }
      if (!m.durations().empty()) {
        std::vector<double>& durations = m.Edit().durations;
        durations.resize(runs);
        if (!worthKeeping(durations)) durations.clear();
      }
      m.DropEmptyDetail();
      return false;
    });
  }
  std::erase_if(history.classes, [](const ClassPast& c) { return c.methods.empty(); });
}

std::string DecodeStringToken(std::string_view token) {
  if (token.size() < 2) return {};
  const std::string_view body = token.substr(1, token.size() - 2);
  if (body.find('\\') == std::string_view::npos) return std::string(body);
  base::StringSource bytes(token);
  JSONReader reader(bytes);
  std::string out;
  if (!reader.Peek() || !reader.ReadString(out)) return std::string(body);
  return out;
}

namespace {

bool same(std::string_view a, std::string_view b) { return written_lines::is(a, b); }

}  // namespace

void MethodScan::Method() { out.emplace_back(); }

void MethodScan::MethodMember(std::string_view key, std::string_view value) {
  CurrentMethod& m = out.back();
  if (same(key, members::kMethodName.key())) {
    if (value.size() >= 2 && value.find('\\') == std::string_view::npos) {
      m.name = value.substr(1, value.size() - 2);
    } else {
      m.name = decoded.Copy(DecodeStringToken(value));
    }
  } else if (same(key, members::kSuccess.key())) {
    m.outcome = same(value, "true") ? kPassed : kFailed;
  } else if (same(key, members::kDurationMs.key())) {
    double ms = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec == std::errc() && end == value.data() + value.size()) m.duration_ms = ms;
  }
}

void MethodScan::StepMember(std::string_view key, std::string_view value) {
  if (same(key, members::kType.key()) && same(value, "\"FLAKY\"")) out.back().flaky_step = true;
}

void ScanMethods(std::string_view json, std::vector<CurrentMethod>& out, TextArena& decoded) {
  MethodScan scan{out, decoded};
  WalkWrittenLines(json, scan);
}

void HoldNames(std::vector<CurrentMethod>& methods, std::vector<char>& names) {
  size_t size = 0;
  for (const CurrentMethod& m : methods) size += m.name.size();
  std::vector<char> held(size);
  size_t at = 0;
  for (CurrentMethod& m : methods) {
    std::copy(m.name.begin(), m.name.end(), held.begin() + static_cast<std::ptrdiff_t>(at));
    m.name = std::string_view(held.data() + at, m.name.size());
    at += m.name.size();
  }
  names = std::move(held);  // a vector's buffer moves with it
}

void RunTally::Add(const CurrentClass& c) {
  Fnv fnv{digest_};
  for (const CurrentMethod& m : c.methods) {
    fnv.add(c.module);
    fnv.add('\0');
    fnv.add(c.class_key);
    fnv.add('\0');
    fnv.add(m.name);
    fnv.add('\0');
    fnv.add(m.outcome);
  }
  digest_ = fnv.h;
  if (modules_.empty() || modules_.back().first != c.module) modules_.emplace_back(c.module, MethodCounts{});
  MethodCounts& counts = modules_.back().second;
  for (const CurrentMethod& m : c.methods) {
    ++(m.outcome == kPassed ? counts.passed : m.outcome == kFailed ? counts.failed : counts.skipped);
  }
}

HistoryRun RunTally::Run(std::string time, std::string label) const {
  HistoryRun run;
  run.time = std::move(time);
  run.label = std::move(label);
  run.digest = digest_;
  run.modules = modules_;
  for (const auto& [module, counts] : run.modules) run.counts += counts;
  return run;
}

namespace {

bool classBefore(const CurrentClass* a, const CurrentClass* b) {
  return a->module != b->module ? a->module < b->module : a->class_key < b->class_key;
}

}  // namespace

uint64_t RunDigest(const std::vector<CurrentClass>& classes) {
  std::vector<const CurrentClass*> sorted;
  for (const CurrentClass& c : classes) sorted.push_back(&c);
  // Mostly in order already: the report and the summary give them so.
  if (!std::is_sorted(sorted.begin(), sorted.end(), classBefore)) std::sort(sorted.begin(), sorted.end(), classBefore);
  RunTally tally;
  for (const CurrentClass* c : sorted) tally.Add(*c);
  return tally.Run({}, {}).digest;
}

std::string HistoryTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// A method's earlier outcomes, one a run of the window, written out into a
// reused buffer only when a step first asks for them: for a steady method,
// which most are, the common steps need no walk along them.
class EarlierOutcomes {
 public:
  EarlierOutcomes(std::string& buffer, const MethodPast* past, size_t runs)
      : buffer_(buffer), past_(past), runs_(runs) {}

  const std::string& all() {
    if (!written_) write();
    return buffer_;
  }

 private:
  void write() {
    written_ = true;
    buffer_.assign(runs_, kAbsent);
    if (past_ && past_->steady != 0) {
      std::fill(buffer_.begin() + past_->from, buffer_.begin() + past_->to + 1, past_->steady);
    } else if (past_) {
      std::copy_n(past_->outcomes().begin(), std::min(runs_, past_->outcomes().size()), buffer_.begin());
    }
  }

  std::string& buffer_;
  const MethodPast* past_;
  size_t runs_;
  bool written_ = false;
};

}  // namespace

// What the analysis keeps from class to class.
struct RunAnalyser::Progress {
  History past;
  size_t n = 0;  // earlier runs in the window; this one is run n
  bool keep_next = true;
  HistoryAnalysis a;
  // The past classes by class key, those of one key in other modules
  // chained in file order: no key needs a string of its own.
  std::unordered_map<std::string_view, uint32_t> by_key;
  std::vector<uint32_t> same_key;
  // Classes of the next history: this run's, in its order, each followed by
  // what remains of the past ones of its module and before the next.
  std::vector<ClassPast> next;
  std::vector<uint8_t> used;  // matched to this run's classes

  // Kept from class to class, so that their buffers are reused.
  std::vector<MethodPast*> lookup;
  std::vector<MethodPast> fresh;  // a class's methods of the next history
  std::vector<MethodPast> gone;   // and those of earlier runs that this one lacks
  std::vector<uint8_t> matched;
  std::vector<uint32_t> by_name;
  std::vector<uint32_t> nths;
  std::string strip;  // a method's earlier outcomes, one a run
  // The names of methods and classes new to the history.
  std::shared_ptr<TextArena> added = std::make_shared<TextArena>();
  bool added_any = false;

  bool add(const CurrentClass& c);
  HistoryAnalysis finish();

 private:
  ClassPast* takePastClass(const CurrentClass& c);
  void listPastMethods(ClassPast* old, bool small);
  void numberSameNamedMethods(const CurrentClass& c, bool small);
  MethodPast* matchPastMethod(const CurrentMethod& m, uint32_t nth, bool small, size_t& cursor);
  void addMethod(const CurrentClass& c, size_t mi, MethodPast* p);
  uint8_t outcomeMarks(const CurrentMethod& m, const MethodPast* p, EarlierOutcomes& earlier) const;
  void markIfSlower(MarkedMethod& mark, const CurrentMethod& m, const MethodPast* p, EarlierOutcomes& earlier) const;
  std::shared_ptr<const RunName> failingSince(MarkedMethod& mark, const CurrentMethod& m, const MethodPast* p,
                                              EarlierOutcomes& earlier) const;
  MethodPast nextMethodPast(const CurrentMethod& m, const MethodPast* p, uint32_t nth,
                            std::shared_ptr<const RunName> since, EarlierOutcomes& earlier);
  void carryMissingMethods(bool had_past, bool small);
  void keepClass(const CurrentClass& c, ClassPast* old);
};

RunAnalyser::RunAnalyser(History past, HistoryRun run, size_t max_runs, bool keep_next)
    : progress_(std::make_unique<Progress>()) {
  Progress& progress = *progress_;
  progress.keep_next = keep_next;
  progress.past = std::move(past);
  KeepLatestRuns(progress.past, max_runs > 0 ? max_runs - 1 : 0);
  progress.n = progress.past.runs.size();
  progress.a.runs = progress.past.runs;
  progress.a.runs.push_back(std::move(run));
  const std::vector<ClassPast>& classes = progress.past.classes;
  progress.by_key.reserve(classes.size());
  progress.same_key.assign(classes.size(), kNone);
  for (size_t i = classes.size(); i-- > 0;) {
    const auto [at, added] = progress.by_key.try_emplace(classes[i].class_key, static_cast<uint32_t>(i));
    if (!added) {
      progress.same_key[i] = at->second;
      at->second = static_cast<uint32_t>(i);
    }
  }
  progress.used.assign(classes.size(), 0);
  // Most classes go on from run to run.
  if (keep_next) progress.next.reserve(classes.size() + classes.size() / 16);
}

RunAnalyser::~RunAnalyser() = default;

bool RunAnalyser::Add(const CurrentClass& c) { return progress_->add(c); }

HistoryAnalysis RunAnalyser::Finish(std::optional<HistoryRun> run) {
  if (run) progress_->a.runs.back() = std::move(*run);
  return progress_->finish();
}

bool RunAnalyser::Progress::add(const CurrentClass& c) {
  const size_t listed = a.methods.size();
  ClassPast* old = takePastClass(c);
  // A small class's methods are matched by walking its past methods in
  // order, from the one after the last match: they mostly stand in this
  // run's order. A larger one's by a binary search of them sorted by name
  // and nth.
  constexpr size_t kSmallClass = 16;
  const bool small = c.methods.size() <= kSmallClass && (!old || old->methods.size() <= kSmallClass);
  listPastMethods(old, small);
  numberSameNamedMethods(c, small);
  fresh.clear();
  size_t cursor = 0;  // of a small class: where the walk for the next match begins
  for (size_t mi = 0; mi < c.methods.size(); ++mi)
    addMethod(c, mi, matchPastMethod(c.methods[mi], nths[mi], small, cursor));
  carryMissingMethods(old != nullptr, small);
  if (keep_next) keepClass(c, old);
  return a.methods.size() > listed;
}

// The past class of c's module and class key not yet matched, marked used;
// null for a class new to the history.
ClassPast* RunAnalyser::Progress::takePastClass(const CurrentClass& c) {
  auto found = by_key.find(c.class_key);
  if (found == by_key.end()) return nullptr;
  for (uint32_t i = found->second; i != kNone; i = same_key[i]) {
    if (used[i] || past.classes[i].module != c.module) continue;
    used[i] = 1;
    return &past.classes[i];
  }
  return nullptr;
}

// Fills lookup with the past class's methods (sorted by name and nth for a
// large class), none of them matched yet.
void RunAnalyser::Progress::listPastMethods(ClassPast* old, bool small) {
  lookup.clear();
  matched.clear();
  if (!old) return;
  for (MethodPast& m : old->methods) lookup.push_back(&m);
  if (!small) std::sort(lookup.begin(), lookup.end(), byKey);
  matched.assign(lookup.size(), 0);
}

// Fills nths with each method's place among the methods of its name, in
// method order.
void RunAnalyser::Progress::numberSameNamedMethods(const CurrentClass& c, bool small) {
  nths.assign(c.methods.size(), 0);
  if (small) {
    for (size_t i = 1; i < c.methods.size(); ++i) {
      for (size_t j = 0; j < i; ++j) nths[i] += same(c.methods[j].name, c.methods[i].name);
    }
    return;
  }
  by_name.resize(c.methods.size());
  std::iota(by_name.begin(), by_name.end(), 0U);
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](uint32_t x, uint32_t y) { return c.methods[x].name < c.methods[y].name; });
  for (size_t i = 1; i < by_name.size(); ++i) {
    if (c.methods[by_name[i]].name == c.methods[by_name[i - 1]].name) nths[by_name[i]] = nths[by_name[i - 1]] + 1;
  }
}

// The past method of m's name and nth not yet matched, marked matched; null
// for a method new to the class.
MethodPast* RunAnalyser::Progress::matchPastMethod(const CurrentMethod& m, uint32_t nth, bool small, size_t& cursor) {
  if (lookup.empty()) return nullptr;
  if (small) {
    for (size_t k = 0; k < lookup.size(); ++k) {
      const size_t j = (cursor + k) % lookup.size();
      if (!matched[j] && lookup[j]->nth == nth && same(lookup[j]->name, m.name)) {
        matched[j] = 1;
        cursor = j + 1;
        return lookup[j];
      }
    }
    return nullptr;
  }
  auto at = std::lower_bound(lookup.begin(), lookup.end(), nth, [&](const MethodPast* x, uint32_t k) {
    return x->name != m.name ? x->name < m.name : x->nth < k;
  });
  if (at == lookup.end() || (*at)->name != m.name || (*at)->nth != nth) return nullptr;
  matched[at - lookup.begin()] = 1;
  return *at;
}

// Analyses method mi of c against its past p (null for a new method): lists
// it where it has marks or its outcomes are not one outcome throughout, and
// keeps what the next run needs of it.
void RunAnalyser::Progress::addMethod(const CurrentClass& c, size_t mi, MethodPast* p) {
  const CurrentMethod& m = c.methods[mi];
  EarlierOutcomes earlier(strip, p, n);
  MarkedMethod mark;
  mark.owner = &c;
  mark.method = &m;
  mark.marks = outcomeMarks(m, p, earlier);
  markIfSlower(mark, m, p, earlier);
  std::shared_ptr<const RunName> since = failingSince(mark, m, p, earlier);
  MethodPast np = nextMethodPast(m, p, nths[mi], std::move(since), earlier);
  const bool whole = np.steady != 0 && np.from == 0;
  if (mark.marks != 0 || !whole) {
    mark.outcomes.reserve(n + 1);
    mark.outcomes = earlier.all();
    mark.outcomes += m.outcome;
    a.methods.push_back(std::move(mark));
  }
  if (keep_next) fresh.push_back(std::move(np));
}

// The marks that m's outcome against its earlier ones gives: new failure,
// still failing, fixed, flaky and new.
uint8_t RunAnalyser::Progress::outcomeMarks(const CurrentMethod& m, const MethodPast* p,
                                            EarlierOutcomes& earlier) const {
  // The latest earlier outcome, skipped runs and absence passed over; the
  // flips between passed and failed over the window, this run included;
  // whether it was in an earlier run of the window.
  char previous = 0;
  int flips = 0;
  bool seen_before = false;
  if (p && p->steady != 0) {
    // One outcome in the runs it was in, which are in the window.
    seen_before = true;
    if (hasOutcome(p->steady)) {
      previous = p->steady;
      flips = hasOutcome(m.outcome) && m.outcome != p->steady ? 1 : 0;
    }
  } else if (p) {
    const std::string& outcomes = earlier.all();
    for (size_t i = n; i-- > 0;) {
      if (hasOutcome(outcomes[i])) {
        previous = outcomes[i];
        break;
      }
    }
    char last = 0;
    for (size_t i = 0; i <= n; ++i) {
      const char o = i < n ? outcomes[i] : m.outcome;
      if (i < n && o != kAbsent) seen_before = true;
      if (!hasOutcome(o)) continue;
      if (last != 0 && o != last) ++flips;
      last = o;
    }
  }
  uint8_t marks = 0;
  // A failure with no outcome before it (a method new to the window, or
  // only ever skipped) is new too, so that adding a failing method counts.
  if (m.outcome == kFailed && n > 0 && previous != kFailed) marks |= kNewFailure;
  if (m.outcome == kFailed && previous == kFailed) marks |= kStillFailing;
  if (m.outcome == kPassed && previous == kFailed) marks |= kFixed;
  if (flips >= 2 || m.flaky_step) marks |= kFlaky;
  if (n > 0 && !seen_before) marks |= kNew;
  return marks;
}

// Marks m slower against the median of the earlier runs where it had an
// outcome, a duration that was not kept taken as the bound it was under.
void RunAnalyser::Progress::markIfSlower(MarkedMethod& mark, const CurrentMethod& m, const MethodPast* p,
                                         EarlierOutcomes& earlier) const {
  if (!hasOutcome(m.outcome) || !m.duration_ms || *m.duration_ms < kSlowerMs) return;
  const std::string& outcomes = earlier.all();
  std::vector<double> values;
  for (size_t i = 0; i < n; ++i) {
    if (!hasOutcome(outcomes[i])) continue;
    const double kept = p && !p->durations().empty() ? p->durations()[i] : kNoDuration;
    values.push_back(std::isnan(kept) ? kKeptDurationMs : kept);
  }
  if (values.empty()) return;
  const double med = median(std::move(values));
  if (*m.duration_ms > kSlowerFactor * med && *m.duration_ms >= med + kSlowerMs) {
    mark.marks |= kSlower;
    mark.median_ms = med;
  }
}

// The run m's failures began in, which the next history keeps: for a
// failure the earliest of the trailing failures, or, where they reach back
// to the window's start, the one the history remembers; for a skip the one
// before, which a skip neither ends nor extends. A still failing mark names
// it.
std::shared_ptr<const RunName> RunAnalyser::Progress::failingSince(MarkedMethod& mark, const CurrentMethod& m,
                                                                   const MethodPast* p,
                                                                   EarlierOutcomes& earlier) const {
  std::shared_ptr<const RunName> since;
  if (m.outcome == kFailed) {
    const std::string& outcomes = earlier.all();
    size_t start = n;
    bool passed_before = false;
    for (size_t i = n; i-- > 0;) {
      const char o = outcomes[i];
      if (o == kPassed) {
        passed_before = true;
        break;
      }
      if (o == kFailed) start = i;
    }
    if (!passed_before && p && p->since()) {
      since = p->since();
      const bool in_window = start < n && a.runs[start].label == since->first && a.runs[start].time == since->second;
      mark.since = in_window ? static_cast<int64_t>(start) : -1;
    } else {
      since = std::make_shared<const RunName>(a.runs[start].label, a.runs[start].time);
      mark.since = static_cast<int64_t>(start);
    }
    mark.since_label = since->first;
    mark.since_time = since->second;
  } else if (m.outcome != kPassed && p) {
    since = p->since();
  }
  if (!(mark.marks & kStillFailing)) {
    mark.since_label.clear();
    mark.since_time.clear();
  }
  return since;
}

// What the next run needs of m: its name, nth, the run its failures began
// in, its durations where they go on, and its outcomes.
MethodPast RunAnalyser::Progress::nextMethodPast(const CurrentMethod& m, const MethodPast* p, uint32_t nth,
                                                 std::shared_ptr<const RunName> since, EarlierOutcomes& earlier) {
  MethodPast np;
  if (p) {
    np.name = p->name;
  } else if (keep_next) {
    np.name = added->Copy(m.name);
    added_any = true;
  }
  np.nth = nth;
  if (since) np.Edit().since = std::move(since);
  // Whether the method's durations go on: those it has, or from this run
  // on, one that reaches the bound. Told apart from an empty list, which
  // is also what a history's first run starts from.
  bool keeps_durations = false;
  if (!keep_next) {
    // No durations to keep.
  } else if (p && !p->durations().empty()) {
    np.Edit().durations = p->durations();
    keeps_durations = true;
  } else if (m.duration_ms && *m.duration_ms >= kKeptDurationMs) {
    np.Edit().durations.assign(n, kNoDuration);
    keeps_durations = true;
  }
  if (keeps_durations) {
    std::vector<double>& durations = np.Edit().durations;
    durations.push_back(m.duration_ms && *m.duration_ms >= 0 ? *m.duration_ms : kNoDuration);
    if (!worthKeeping(durations)) durations.clear();
  }
  const bool continues = p ? p->steady == m.outcome && p->to + 1 == n : n == 0;
  if (!p && n > 0) {
    np.steady = m.outcome;
    np.from = np.to = static_cast<uint32_t>(n);
  } else if (continues) {
    np.steady = m.outcome;
    np.from = p ? p->from : 0;
    np.to = static_cast<uint32_t>(n);
  } else {
    std::string& outcomes = np.Edit().outcomes;
    outcomes.reserve(n + 1);
    outcomes = earlier.all();
    outcomes += m.outcome;
    MakeSteadyIfUniform(np);
  }
  np.DropEmptyDetail();
  return np;
}

// Counts the past class's methods that this run lacks as removed and, for
// the next history, puts them in gone, by name and nth, with an absence.
void RunAnalyser::Progress::carryMissingMethods(bool had_past, bool small) {
  gone.clear();
  if (!had_past) return;
  size_t left_count = 0;
  for (size_t i = 0; i < lookup.size(); ++i) {
    if (!matched[i]) lookup[left_count++] = lookup[i];
  }
  lookup.resize(left_count);
  if (small) std::sort(lookup.begin(), lookup.end(), byKey);
  for (MethodPast* left : lookup) {
    MethodPast& m = *left;
    if (n > 0 && OutcomeAt(m, n - 1) != kAbsent) ++a.counts.removed;
    if (!keep_next) continue;
    if (!m.durations().empty()) m.Edit().durations.push_back(kNoDuration);
    if (m.steady == 0) m.Edit().outcomes += kAbsent;
    gone.push_back(std::move(m));
  }
}

// Appends the class to the next history: this run's methods, then those
// of earlier runs that it lacks.
void RunAnalyser::Progress::keepClass(const CurrentClass& c, ClassPast* old) {
  ClassPast& kept = next.emplace_back();
  if (old) {
    kept.module = old->module;
    kept.class_key = old->class_key;
    // The past class's memory is reused: a class rarely changes from run
    // to run.
    kept.methods = std::move(old->methods);
    kept.methods.clear();
  } else {
    // c need not outlive the next history.
    kept.module = added->Copy(c.module);
    kept.class_key = added->Copy(c.class_key);
    added_any = true;
  }
  kept.methods.reserve(fresh.size() + gone.size());
  std::move(fresh.begin(), fresh.end(), std::back_inserter(kept.methods));
  std::move(gone.begin(), gone.end(), std::back_inserter(kept.methods));
}

HistoryAnalysis RunAnalyser::Progress::finish() {
  // Classes of earlier runs that this one lacks.
  for (size_t i = 0; i < past.classes.size(); ++i) {
    if (used[i]) continue;
    ClassPast& gone = past.classes[i];
    for (MethodPast& m : gone.methods) {
      if (n > 0 && OutcomeAt(m, n - 1) != kAbsent) ++a.counts.removed;
      if (!m.durations().empty()) m.Edit().durations.push_back(kNoDuration);
      if (m.steady == 0) m.Edit().outcomes += kAbsent;
    }
    if (keep_next) next.push_back(std::move(gone));
  }
  const auto before = [](const ClassPast& x, const ClassPast& y) {
    return x.module != y.module ? x.module < y.module : x.class_key < y.class_key;
  };
  // Mostly in order already: this run's classes are.
  if (!std::is_sorted(next.begin(), next.end(), before)) std::stable_sort(next.begin(), next.end(), before);

  for (const MarkedMethod& m : a.methods) {
    a.counts.new_failures += (m.marks & kNewFailure) != 0;
    a.counts.still_failing += (m.marks & kStillFailing) != 0;
    a.counts.fixed += (m.marks & kFixed) != 0;
    a.counts.flaky += (m.marks & kFlaky) != 0;
    a.counts.added += (m.marks & kNew) != 0;
    a.counts.slower += (m.marks & kSlower) != 0;
  }
  a.next.runs = a.runs;
  a.next.classes = std::move(next);
  a.next.names = std::move(past.names);
  if (added_any) a.next.names.push_back(std::move(added));
  return std::move(a);
}

HistoryAnalysis AnalyseRun(History past, const std::vector<CurrentClass>& classes, HistoryRun run, size_t max_runs,
                           bool keep_next) {
  RunAnalyser analyser(std::move(past), std::move(run), max_runs, keep_next);
  for (const CurrentClass& c : classes) analyser.Add(c);
  return analyser.Finish();
}

base::Status WriteHistoryJSONP(base::ByteSink& sink, const HistoryAnalysis& a) {
  // One line, as compact as the example layout: ", " and ": " between parts;
  // written a piece at a time, not composed whole.
  constexpr size_t kPiece = 1 << 20;
  std::string out = "ruvHistory({\"version\": " + std::to_string(kHistoryVersion) + ", \"runs\": [";
  for (size_t r = 0; r < a.runs.size(); ++r) {
    if (r > 0) out += ", ";
    AppendRunJSON(out, a.runs[r], false);
  }
  const HistoryCounts& c = a.counts;
  out += "], \"removed\": " + std::to_string(c.removed) +
         ", \"counts\": {\"newFailures\": " + std::to_string(c.new_failures) +
         ", \"stillFailing\": " + std::to_string(c.still_failing) + ", \"fixed\": " + std::to_string(c.fixed) +
         ", \"flaky\": " + std::to_string(c.flaky) + ", \"new\": " + std::to_string(c.added) +
         ", \"slower\": " + std::to_string(c.slower) + "}, \"methods\": [";
  static constexpr std::pair<Mark, std::string_view> kMarkNames[] = {{kNewFailure, "new-failure"},
                                                                     {kStillFailing, "still-failing"},
                                                                     {kFixed, "fixed"},
                                                                     {kFlaky, "flaky"},
                                                                     {kNew, "new"},
                                                                     {kSlower, "slower"}};
  char number[kMaxJSONNumberBytes];
  for (size_t i = 0; i < a.methods.size(); ++i) {
    const MarkedMethod& m = a.methods[i];
    if (out.size() >= kPiece) {
      if (auto written = sink.Write(out); !written) return written;
      out.clear();
    }
    if (i > 0) out += ", ";
    out += "{\"module\": ";
    AppendJSONString(out, m.owner->module);
    out += ", \"class\": ";
    AppendJSONString(out, m.owner->class_key);
    out += ", \"method\": ";
    AppendJSONString(out, m.method->name);
    out += ", \"marks\": [";
    bool first = true;
    for (const auto& [mark, name] : kMarkNames) {
      if (!(m.marks & mark)) continue;
      if (!first) out += ", ";
      first = false;
      out += '"';
      out += name;
      out += '"';
    }
    AppendJSONParts(out, "], \"outcomes\": ", JSONLiteral{m.outcomes});
    if (m.marks & kStillFailing) {
      out += ", \"sinceLabel\": ";
      AppendJSONString(out, m.since_label);
      out += ", \"sinceTime\": ";
      AppendJSONString(out, m.since_time);
      out += ", \"since\": " + std::to_string(m.since);
    }
    if (m.marks & kSlower) {
      out += ", \"durationMs\": ";
      out.append(number, WriteJSONNumber(number, *m.method->duration_ms));
      out += ", \"medianMs\": ";
      out.append(number, WriteJSONNumber(number, m.median_ms));
    }
    out += '}';
  }
  out += "]});\n";
  return sink.Write(out);
}

}  // namespace ruv::report
