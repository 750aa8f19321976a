// The history of a report across runs: a file that keeps a window of recent
// runs (their totals, and per method what the analyses need), the analyses
// of the current run against it, and history.jsonp, the viewer's copy of
// what they found.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "base/temporary.h"
#include "record/method_counts.h"
#include "record/rendered_class.h"

namespace ruv::report {

// The format of the history file this program writes and reads.
inline constexpr int kHistoryVersion = 1;

// Durations under this many milliseconds are not kept in the history file:
// a method's durations are kept only while one of them in the window reaches
// it. Where an earlier run's duration was not kept, the slower analysis
// takes it as this bound, which is at least what it was, so that no method
// is marked slower because of what was left out.
inline constexpr double kKeptDurationMs = 50;

// Outcome characters, as the history file and history.jsonp spell them.
inline constexpr char kPassed = 'P';
inline constexpr char kFailed = 'F';
inline constexpr char kSkipped = 'S';
inline constexpr char kAbsent = '-';

// One run of the window.
struct HistoryRun {
  std::string time;   // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string label;  // as given, "" when none was
  uint64_t digest = 0;
  MethodCounts counts;
  // Module display name -> its counts; in the report's module order.
  std::vector<std::pair<std::string, MethodCounts>> modules;

  bool operator==(const HistoryRun&) const = default;
};

// A run as a method remembers it: its label and time.
using RunName = std::pair<std::string, std::string>;

// What only some methods have beyond the steady form.
struct MethodDetail {
  std::string outcomes;  // one outcome character per run, where not steady
  // Empty, or one per run: NaN where no duration was kept.
  std::vector<double> durations;
  // Where the method's latest outcome is a failure: the run where its
  // failures began, which may have left the window. Shared and never
  // changed in place: a run's many failures hold one pair of strings.
  std::shared_ptr<const RunName> since;
};

// One method over the window. Most methods have one outcome in every run
// from the one they appeared in, no kept durations and no failures: they
// are held in the steady form, their detail empty and taking no memory.
class MethodPast {
 public:
  std::string_view name = "";  // held by its history's names; never a view of nothing
  uint32_t nth = 0;            // among the methods of its name in its class, in method order
  // Steady form: outcome steady in runs from..to, absent in the others.
  char steady = 0;  // 0 when outcomes holds the runs instead
  uint32_t from = 0;
  uint32_t to = 0;

  MethodPast() = default;
  MethodPast(const MethodPast& other) { *this = other; }
  MethodPast& operator=(const MethodPast& other);
  MethodPast(MethodPast&&) noexcept = default;
  MethodPast& operator=(MethodPast&&) noexcept = default;

  const std::string& outcomes() const { return detail().outcomes; }
  const std::vector<double>& durations() const { return detail().durations; }
  const std::shared_ptr<const RunName>& since() const { return detail().since; }
  // The detail to change, made where there was none.
  MethodDetail& Edit();
  // Frees the detail where it holds nothing.
  void DropEmptyDetail();

  bool operator==(const MethodPast& other) const;

 private:
  const MethodDetail& detail() const;

  std::unique_ptr<MethodDetail> detail_;
};

// The methods of one class of one module.
struct ClassPast {
  // Held by its history's names, or by the current run's class it was made
  // from: a class costs no allocations of its own for them.
  // A name the file leaves out is the empty text, never a view of nothing.
  std::string_view module = "";  // display name
  std::string_view class_key = "";
  std::vector<MethodPast> methods;

  bool operator==(const ClassPast&) const = default;
};

struct History {
  std::vector<HistoryRun> runs;    // oldest first
  std::vector<ClassPast> classes;  // by module, then class key
  // The methods' names: a million of them cost a few blocks instead of an
  // allocation each. Shared, so that a history and the next one made from
  // it, or a copy, hold them alike.
  std::vector<std::shared_ptr<const TextArena>> names;

  bool operator==(const History& other) const { return runs == other.runs && classes == other.classes; }
};

// The outcome of a method in run i of its history's window.
char OutcomeAt(const MethodPast& method, size_t run);

// Puts a method whose runs show one outcome, absence aside, in the steady
// form, so that one that failed once takes no memory once that left the window.
void MakeSteadyIfUniform(MethodPast& method);

// Drops the oldest runs until at most keep are left, and the methods that
// were in none of the runs left.
void KeepLatestRuns(History& history, size_t keep);

// Drops the newest run, and the methods that were only in it.
void DropLatestRun(History& history);

// The two readers of a history file's content. ReadWrittenHistory takes
// the layout WriteHistory writes, a piece at a time, and gives nullopt for
// any other layout (or its source's error). DecodeHistory reads any layout
// and words what it finds wrong. Tests and the fuzz target hold one against
// the other.
std::optional<base::Result<History>> ReadWrittenHistory(base::ByteSource& in);
base::Result<History> DecodeHistory(base::ByteSource& in);

// Reads the history file at path: one document and nothing after it but
// white space, by ReadWrittenHistory where it takes the file and
// DecodeHistory otherwise; a missing file is an empty history. A member
// left out reads as its default: a name left out is the empty text. Errors
// name the cause and carry no context (the caller adds the path): syntax
// errors and cut-off text as the JSON reader words them, a member of the
// wrong kind, a value out of range or text after the document as
// "bad PATH: WHAT", a newer format as "version N is newer than this program
// reads (1)", a file with no document as "the file is empty" or "the file
// holds only white space".
base::Result<History> ReadHistoryFile(std::string_view path);

// Writes the history file's content: version, runs and classes, each run
// and each class on a line of its own.
base::Status WriteHistory(base::ByteSink& out, const History& history);

// The replacing of a history file, in two steps so that a report learns
// whether its history can be replaced before it writes anything: Begin makes
// the temporary file that will hold the new history, Commit fills it and
// renames it over the file. Path holds either the old history or the new one
// whole, and of two runs writing at once the later one's. Not safe to share
// between threads.
class HistoryReplacement {
 public:
  // Follows path's links to the file they lead to (links relative to the
  // directory of the link), which may not exist yet; refuses what is not a
  // regular file and a file that may not be written (no write permission
  // bit at all counts as that, even for a user whom the system would let
  // write); removes the temporary files that killed runs left beside it;
  // then makes this run's there, locked until Commit or destruction. Errors
  // carry no context: the caller adds the path.
  static base::Result<HistoryReplacement> Begin(std::string_view path);

  HistoryReplacement(HistoryReplacement&& other) noexcept;
  HistoryReplacement& operator=(HistoryReplacement&&) = delete;
  HistoryReplacement(const HistoryReplacement&) = delete;
  HistoryReplacement& operator=(const HistoryReplacement&) = delete;
  // Removes the temporary file unless Commit renamed it.
  ~HistoryReplacement();

  // Writes history to the temporary file with the permission bits of the
  // file it replaces (a new file: 0666 less the umask) and renames it over
  // that file, the links to it left as they are. Called once; on failure the
  // file is as it was and the temporary file is gone.
  base::Status Commit(const History& history);

 private:
  HistoryReplacement(std::string target, base::Temporary temporary, mode_t mode)
      : target_(std::move(target)), temporary_(std::move(temporary)), mode_(mode) {}

  std::string target_;                        // the file renamed over: path, or where its links lead
  std::optional<base::Temporary> temporary_;  // until renamed or removed
  mode_t mode_ = 0;
};

// Begin and Commit at once.
base::Status WriteHistoryFile(std::string_view path, const History& history);

// One method of the current run, as the analyses look at it.
struct CurrentMethod {
  // Held by the text it was read from, by an arena, or by its class's names.
  std::string_view name = "";
  char outcome = kSkipped;
  bool flaky_step = false;  // its record holds the step of failed attempts before a pass
  // After the two bytes above, so that a method takes 40 bytes, not 48.
  std::optional<double> duration_ms;
};

// One class of the current run.
struct CurrentClass {
  std::string module;
  std::string class_key;
  std::vector<CurrentMethod> methods;  // in method order
  // The methods' names, where the class holds them itself (HoldNames).
  std::vector<char> names;
};

// Copies the methods' names into names, which it replaces, and points them
// there: one allocation for a class's names instead of one a method.
void HoldNames(std::vector<CurrentMethod>& methods, std::vector<char>& names);

// A string token of a per-class file in the written form, quotes included,
// decoded.
std::string DecodeStringToken(std::string_view token);

// Takes the methods of a record from its lines in the written layout: a
// walker for WalkWrittenLines (record/written_lines.h). Their names are
// views into the text, or, where written with escapes, decoded into decoded.
struct MethodScan {
  std::vector<CurrentMethod>& out;
  TextArena& decoded;

  void ClassMember(std::string_view) {}
  void Method();
  void MethodMember(std::string_view key, std::string_view value);
  void StepMember(std::string_view key, std::string_view value);
};

// Appends the methods of a record's JSON text, laid out as the program
// writes per-class files (RenderedClass::JSON). Their names are views into
// json, or, where written with escapes, decoded into decoded.
void ScanMethods(std::string_view json, std::vector<CurrentMethod>& out, TextArena& decoded);

// A run's totals and digest taken class by class. The digest is RunDigest's
// when the classes come by module, then class key.
class RunTally {
 public:
  void Add(const CurrentClass& c);
  // The run so far, labelled and timed.
  HistoryRun Run(std::string time, std::string label) const;

 private:
  uint64_t digest_ = 0xcbf29ce484222325ULL;  // FNV-1a's offset basis
  std::vector<std::pair<std::string, MethodCounts>> modules_;
};

// A 64-bit digest of the run's method keys and outcomes, the same for the
// same results whatever order the classes are given in.
uint64_t RunDigest(const std::vector<CurrentClass>& classes);

// Appends a run as the history file (with its digest) or history.jsonp
// (without) writes it.
void AppendRunJSON(std::string& out, const HistoryRun& run, bool with_digest);

// The time as the history spells it, for seconds since the epoch.
std::string HistoryTime(int64_t seconds);

// The marks of one method of the current run, as history.jsonp names them.
enum Mark : uint8_t { kNewFailure = 1, kStillFailing = 2, kFixed = 4, kFlaky = 8, kNew = 16, kSlower = 32 };

struct MarkedMethod {
  const CurrentClass* owner = nullptr;
  const CurrentMethod* method = nullptr;
  uint8_t marks = 0;
  std::string outcomes;  // one character per run of the window, this one last
  // Still failing: the run its failures began in, its index in the window
  // or -1 when before it.
  std::string since_label;
  std::string since_time;
  int64_t since = 0;
  double median_ms = 0;  // slower only
};

struct HistoryCounts {
  int64_t new_failures = 0;
  int64_t still_failing = 0;
  int64_t fixed = 0;
  int64_t flaky = 0;
  int64_t added = 0;  // the "new" analysis
  int64_t slower = 0;
  int64_t removed = 0;
};

// The current run against the history: the window with this run last, the
// counts, the methods that have anything to show (by class as given, then
// method order), and the history to keep for the next run.
struct HistoryAnalysis {
  std::vector<HistoryRun> runs;
  HistoryCounts counts;
  std::vector<MarkedMethod> methods;
  History next;
};

// The analysis of a run taken class by class, so that a run's classes need
// not all be held at once: AnalyseRun in parts. Not safe to share between
// threads.
class RunAnalyser {
 public:
  // The run's label and time take part in the analysis; its totals and
  // digest may come with Finish.
  RunAnalyser(History past, HistoryRun run, size_t max_runs, bool keep_next = true);
  ~RunAnalyser();
  RunAnalyser(const RunAnalyser&) = delete;
  RunAnalyser& operator=(const RunAnalyser&) = delete;

  // Analyses the run's next class, by module, then class key. Returns
  // whether a method of c is listed: only then must c outlive the result.
  bool Add(const CurrentClass& c);
  // The analysis of the classes added; run, where given, stands for the
  // run in it. Called once.
  HistoryAnalysis Finish(std::optional<HistoryRun> run = std::nullopt);

 private:
  struct Progress;
  std::unique_ptr<Progress> progress_;
};

// Analyses classes, the current run (by module, then class key; they must
// outlive the result), against past, keeping at most max_runs runs, this one
// included. Without keep_next, the result's next is left empty.
HistoryAnalysis AnalyseRun(History past, const std::vector<CurrentClass>& classes, HistoryRun run, size_t max_runs,
                           bool keep_next = true);

// Writes history.jsonp: "ruvHistory(OBJECT);\n".
base::Status WriteHistoryJSONP(base::ByteSink& out, const HistoryAnalysis& analysis);

}  // namespace ruv::report
