// The history across runs through the built binary: a sequence of small
// runs through report -history with what each analysis finds, bad history
// files that must lose nothing, and summary -history.
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// A per-class file of the class pkg.C from a method list such as
// "a:P b:F:400 c:S d:P:flaky": name, outcome, then a duration in ms or
// "flaky" for the step import writes for failed attempts before a pass.
std::string classFile(const std::string& method_list) {
  ClassFile file("pkg", "C");
  file.Display("C");
  std::istringstream words(method_list);
  for (std::string word; words >> word;) {
    std::vector<std::string> parts;
    std::istringstream fields(word);
    // Gives the word's parts by position: "b:F:400" becomes {"b", "F", "400"}. parts[1] is read
    // below without a check, so a word must carry an outcome.
    for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
    MethodText method{.name = parts[0], .display = ""};
    // "S" leaves success unset, which is how a method counts as skipped; an outcome other than "P"
    // and "S" reads as a failure.
    if (parts[1] != "S") method.success = parts[1] == "P";
    // Fields after the outcome may come in either order, and one that is not "flaky" must be a
    // number, as std::stod throws otherwise. A method without a duration field keeps the default
    // of MethodText.
    for (size_t i = 2; i < parts.size(); ++i) {
      if (parts[i] == "flaky") {
        method.labels.push_back({"FLAKY", "failed 1 time before the last run"});
      } else {
        method.duration_ms = std::stod(parts[i]);
      }
    }
    file.Method(std::move(method));
  }
  return file.Text();
}

// Times vary from run to run: each reads "T".
std::string withoutTimes(const std::string& text) {
  // Static, so that the pattern is compiled once for all calls. It matches whole seconds in UTC
  // only; a time written with fractions or an offset would stay in the text and break the exact
  // comparisons.
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  return std::regex_replace(text, time, "T");
}

// What a successful report -history prints when the report directory holds one module, python,
// with one class. The module is shown as 'python-tests', and "1 classes" is the program's own
// wording, while the run count does have a singular. A test with a second class or module cannot
// use this.
std::string reportLines(size_t runs) {
  return "ruv report: wrote module 'python-tests' (1 classes)\n"
         "ruv report: history of " +
         std::to_string(runs) + (runs == 1 ? " run\n" : " runs\n") + "ruv report: viewer resources copied\n";
}

TEST(History, EachAnalysisOverASequenceOfRuns) {
  struct Step {
    std::string label;
    std::string methods;
    std::vector<std::string> flags;
    std::string want;  // history.jsonp after "removed", times read "T"
  };
  // Each want builds on the history the steps before it left, so the steps cannot be reordered or
  // run alone. Outcomes hold one letter per run in the window, oldest first, with "-" for a run
  // that did not have the method. "since" is an index into the window: in r4 the window is r2, r3,
  // r4, so a failure since r3 reads 1 and one since r1 reads -1.
  const Step steps[] = {
      // The first run: nothing to compare with, nothing marked, nothing new.
      {"r1",
       "a:P b:P c:P:10 d:F e:P g:P",
       {},
       R"("removed": 0, "counts": {"newFailures": 0, "stillFailing": 0, "fixed": 0, "flaky": 0, "new": 0, "slower": 0}, "methods": []});
)"},
      // b breaks, d goes on failing since r1, g is skipped (neither outcome).
      {"r2",
       "a:P b:F c:P:20 d:F e:P g:S",
       {},
       R"("removed": 0, "counts": {"newFailures": 1, "stillFailing": 1, "fixed": 0, "flaky": 0, "new": 0, "slower": 0}, "methods": [)"
       R"({"module": "python-tests", "class": "pkg.C", "method": "b", "marks": ["new-failure"], "outcomes": "PF"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "d", "marks": ["still-failing"], "outcomes": "FF", "sinceLabel": "r1", "sinceTime": "T", "since": 0}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "g", "marks": [], "outcomes": "PS"}]});
)"},
      // b is fixed, and flaky by its two flips; c slows down (its earlier durations were under the kept
      // bound: the median taken is the bound), e goes, f comes, g fails
      // after a pass and a skip, h comes failing: a new failure too.
      {"r3",
       "a:P b:P c:P:400 d:F f:P g:F h:F",
       {},
       R"("removed": 1, "counts": {"newFailures": 2, "stillFailing": 1, "fixed": 1, "flaky": 1, "new": 2, "slower": 1}, "methods": [)"
       R"({"module": "python-tests", "class": "pkg.C", "method": "b", "marks": ["fixed", "flaky"], "outcomes": "PFP"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "c", "marks": ["slower"], "outcomes": "PPP", "durationMs": 400, "medianMs": 50}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "d", "marks": ["still-failing"], "outcomes": "FFF", "sinceLabel": "r1", "sinceTime": "T", "since": 0}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "f", "marks": ["new"], "outcomes": "--P"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "g", "marks": ["new-failure"], "outcomes": "PSF"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "h", "marks": ["new-failure", "new"], "outcomes": "--F"}]});
)"},
      // b flips a third time; a passes after failed attempts; c's kept
      // durations are its median now; a window of three drops r1, and d
      // still fails since r1, which has left it.
      {"r4",
       "a:P:flaky b:F c:P:450 d:F f:P g:F h:F",
       {"-history-runs", "3"},
       R"("removed": 0, "counts": {"newFailures": 1, "stillFailing": 3, "fixed": 0, "flaky": 2, "new": 0, "slower": 0}, "methods": [)"
       R"({"module": "python-tests", "class": "pkg.C", "method": "a", "marks": ["flaky"], "outcomes": "PPP"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "b", "marks": ["new-failure", "flaky"], "outcomes": "FPF"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "d", "marks": ["still-failing"], "outcomes": "FFF", "sinceLabel": "r1", "sinceTime": "T", "since": -1}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "f", "marks": [], "outcomes": "-PP"}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "g", "marks": ["still-failing"], "outcomes": "SFF", "sinceLabel": "r3", "sinceTime": "T", "since": 1}, )"
       R"({"module": "python-tests", "class": "pkg.C", "method": "h", "marks": ["still-failing"], "outcomes": "-FF", "sinceLabel": "r3", "sinceTime": "T", "since": 1}]});
)"},
  };
  // One directory serves all the steps, since h.json has to carry over from each run to the next.
  TempDir tmp;
  size_t runs = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Replaces the class file of the step before, so a method missing from the new list, such as e
    // in r3, counts as removed.
    tmp.WriteFile("ruv/python/pkg.C.json", classFile(step.methods));
    std::vector<std::string> args = {"report", "-history", "h.json", "-label", step.label};
    args.insert(args.end(), step.flags.begin(), step.flags.end());
    const ProcessResult r = RunRuv(args, tmp.path());
    // Only r4 passes flags, and its -history-runs 3 cuts the four runs the history would hold to
    // three. A new step with other flags would need its own count here.
    runs = step.flags.empty() ? runs + 1 : 3;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, reportLines(runs));
    const std::string jsonp = withoutTimes(tmp.ReadFile("ruv/history.jsonp"));
    EXPECT_TRUE(jsonp.starts_with(R"(ruvHistory({"version": 1, "runs": [)")) << jsonp;
    // Compares from "removed" to the end of the file, trailing newline included. Without that key,
    // find gives npos and substr throws, which also fails the test.
    EXPECT_EQ(jsonp.substr(jsonp.find(R"("removed")")), step.want);
  }
  // The window's runs, oldest first, with their totals per module.
  const std::string jsonp = withoutTimes(tmp.ReadFile("ruv/history.jsonp"));
  // The file is now the one r4 wrote. Each module's array is passed, failed, skipped: r2 had a, c
  // and e pass, b and d fail and g skipped, hence [3, 2, 1]. With one module the run's totals are
  // the same numbers.
  EXPECT_EQ(
      jsonp.substr(0, jsonp.find(R"(, "removed")")),
      R"(ruvHistory({"version": 1, "runs": [)"
      R"({"time": "T", "label": "r2", "passed": 3, "failed": 2, "skipped": 1, "modules": {"python-tests": [3, 2, 1]}}, )"
      R"({"time": "T", "label": "r3", "passed": 4, "failed": 3, "skipped": 0, "modules": {"python-tests": [4, 3, 0]}}, )"
      R"({"time": "T", "label": "r4", "passed": 3, "failed": 4, "skipped": 0, "modules": {"python-tests": [3, 4, 0]}}])");
}

TEST(History, SteadyDurationsAreKeptFromTheFirstRun) {
  TempDir tmp;
  // One method on the low side of the kept bound, which the sequence above shows as a median of
  // 50, and two over it: quick at 10 ms is folded into the "steady" group without its duration,
  // while slow at 300 and medium at 80 keep theirs.
  tmp.WriteFile("ruv/python/pkg.C.json", classFile("slow:P:300 quick:P:10 medium:P:80"));
  ASSERT_EQ(RunRuv({"report", "-history", "h.json", "-label", "r1"}, tmp.path()).exit_code, 0);
  const std::string history = tmp.ReadFile("h.json");
  // Starts at the classes, because the runs before them hold a time that differs at each
  // execution.
  EXPECT_EQ(
      history.substr(history.find("], \"classes\"")),
      "], \"classes\": [\n"
      R"({"module": "python-tests", "class": "pkg.C", "steady": [{"from": 0, "to": 0, "outcome": "P", "methods": ["quick"]}], )"
      R"("methods": [{"method": "slow", "outcomes": "P", "durations": [300]}, {"method": "medium", "outcomes": "P", "durations": [80]}]})"
      "\n]}\n");
  // The same results again: nothing is slower than it was.
  const ProcessResult r = RunRuv({"report", "-history", "h.json", "-label", "r2"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::string jsonp = tmp.ReadFile("ruv/history.jsonp");
  // Had the first run's 300 ms been dropped, slow would be measured against the bound of 50, as
  // c's 400 ms is in r3 above. Kept, it gives a median of 300 and no mark.
  EXPECT_EQ(
      jsonp.substr(jsonp.find(R"("removed")")),
      R"("removed": 0, "counts": {"newFailures": 0, "stillFailing": 0, "fixed": 0, "flaky": 0, "new": 0, "slower": 0}, "methods": []});)"
      "\n");
  const std::string next = tmp.ReadFile("h.json");
  // The second run adds to both sequences, one letter and one duration for each run.
  EXPECT_NE(next.find(R"({"method": "slow", "outcomes": "PP", "durations": [300, 300]})"), std::string::npos) << next;
}

TEST(History, WithoutTheFlagNothingChanges) {
  TempDir plain;
  TempDir kept;
  // Both directories get the same input, so a difference between the trees can come only from the
  // flag. The loop goes over pointers so that it writes to the two directories themselves.
  for (const TempDir* tmp : {&plain, &kept}) tmp->WriteFile("ruv/python/pkg.C.json", classFile("a:P b:F"));
  const ProcessResult without = RunRuv({"report"}, plain.path());
  const ProcessResult with = RunRuv({"report", "-history", "h.json"}, kept.path());
  EXPECT_EQ(with.exit_code, 0);
  std::map<std::string, std::string> want = ReadTree(plain.path());
  std::map<std::string, std::string> got = ReadTree(kept.path());
  // erase returns how many entries it removed, so these two lines check that the history files
  // were written and also take them out of the comparison that follows.
  EXPECT_EQ(got.erase("ruv/history.jsonp"), 1U);
  EXPECT_EQ(got.erase("h.json"), 1U);
  EXPECT_EQ(got, want);
  EXPECT_EQ(without.out, "ruv report: wrote module 'python-tests' (1 classes)\nruv report: viewer resources copied\n");
}

TEST(History, BadHistoryFilesLoseNothing) {
  TempDir good;
  good.WriteFile("ruv/python/pkg.C.json", classFile("a:P b:F"));
  // Makes a real history to damage, so that the truncated and trailing-text cases follow the
  // layout the program writes.
  ASSERT_EQ(RunRuv({"report", "-history", "h.json"}, good.path()).exit_code, 0);
  const std::string history = good.ReadFile("h.json");
  struct Case {
    std::string name;
    std::string content;
    std::string cause;
  };
  // Offsets count from zero, so text put right after a whole history starts at history.size(). The
  // "newer" case also has runs of the wrong kind: the version has to be judged first, or the
  // message would complain about runs instead.
  const Case cases[] = {
      {"truncated", history.substr(0, history.size() / 2), "unexpected EOF"},
      {"empty", "", "the file is empty"},
      {"blank", "\n\n", "the file holds only white space"},
      {"trailing text", history + "x",
       "bad history: text after the document at offset " + std::to_string(history.size())},
      {"two documents", history + history,
       "bad history: text after the document at offset " + std::to_string(history.size())},
      {"newer", R"({"version": 2, "runs": "a later layout"})", "version 2 is newer than this program reads (1)"},
      {"not history", R"({"runs": []})", "bad history: no version before runs"},
      {"wrong kind", R"({"version": 1, "runs": {}})", "bad runs: object where array belongs"},
      {"short outcomes",
       R"({"version": 1, "runs": [{"time": "T", "label": ""}], "classes": [{"module": "m", "class": "k", "methods": [{"method": "x", "outcomes": ""}]}]})",
       "bad classes[0] method x: 0 outcomes for 1 runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    tmp.WriteFile("ruv/python/pkg.C.json", classFile("a:P b:P"));
    // Something for -clean to delete: if the report cleaned before it read the history, this file
    // would be gone from the tree compared below.
    tmp.WriteFile("ruv/data.jsonp", "from an earlier report");
    tmp.WriteFile("h.json", c.content);
    const std::map<std::string, std::string> before = ReadTree(tmp.path());
    const ProcessResult r = RunRuv({"report", "-clean", "-history", "h.json"}, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "ruv report: reading history h.json: " + c.cause + " (use -history-reset to start a new history)\n");
    // The bad history itself is part of the tree, so this also shows that it was not overwritten.
    EXPECT_EQ(ReadTree(tmp.path()), before);

    // Starting over ignores what the file holds.
    const ProcessResult reset = RunRuv({"report", "-history", "h.json", "-history-reset"}, tmp.path());
    // h.json still holds the bad content here, as the failed run left it. The new history then
    // counts one run, whatever the old one held.
    EXPECT_EQ(reset.exit_code, 0);
    EXPECT_EQ(reset.out, reportLines(1));
    EXPECT_TRUE(tmp.ReadFile("h.json").starts_with(R"({"version": 1, "runs": [)"));
  }
}

TEST(History, TwoRunsAtOnceLeaveOneWholeHistory) {
  TempDir tmp;
  // Each run has a report directory of its own, so that the history is the only file the two
  // compete for.
  tmp.WriteFile("one/python/pkg.C.json", classFile("a:P"));
  tmp.WriteFile("two/python/pkg.C.json", classFile("a:F b:P"));
  // The outcome depends on timing, so the race is run several times. h.json stays between rounds:
  // only the first round starts without a history.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // The binary's path comes after the script and so becomes "$0". Waiting for each process id in
    // turn makes the shell's status non-zero if either run fails; a bare wait would hide that.
    // Only standard output is discarded, so messages still reach r.err.
    const ProcessResult r =
        RunProgram({"bash", "-c",
                    "\"$0\" report -dir one -history h.json -label one >/dev/null & one=$!; "
                    "\"$0\" report -dir two -history h.json -label two >/dev/null & two=$!; wait $one && wait $two",
                    RuvBinary()},
                   tmp.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Each run read the file before the other replaced it, or after: the
    // file is the whole history of whichever renamed last.
    const ProcessResult summary = RunRuv({"summary", "-dir", "two", "-history", "h.json"}, tmp.path());
    // The summary has to parse the whole file, which checks more than the opening and closing text
    // below. The number of runs is not checked, since a run that read the file too early drops the
    // other's entry.
    EXPECT_EQ(summary.exit_code, 0) << summary.err;
    const std::string history = tmp.ReadFile("h.json");
    EXPECT_TRUE(history.starts_with(R"({"version": 1, "runs": [)") && history.ends_with("\n]}\n")) << history;
  }
  // The three entries are one, two and h.json; the iterator does not go into the directories.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);  // no file left beside
}

TEST(History, WithoutTheFlagAnEarlierHistoryGoes) {
  TempDir tmp;
  tmp.WriteFile("ruv/python/pkg.C.json", classFile("a:P"));
  ASSERT_EQ(RunRuv({"report", "-history", "h.json"}, tmp.path()).exit_code, 0);
  // Without this, the check that the file is gone would also pass if it had never been written.
  ASSERT_TRUE(tmp.Exists("ruv/history.jsonp"));
  const ProcessResult r = RunRuv({"report"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(tmp.Exists("ruv/history.jsonp"));
  EXPECT_TRUE(tmp.Exists("h.json"));  // the history itself is the user's
}

TEST(History, HistoryFlagsNeedTheHistory) {
  TempDir tmp;
  tmp.WriteFile("ruv/python/pkg.C.json", classFile("a:P"));
  const std::map<std::string, std::string> before = ReadTree(tmp.path());
  // Flags to pass, and the one the message must name. "-label=" shows that a flag given an empty
  // value still counts as given, while an empty -history counts as none.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-label", "build 1"}, "-label"},           {{"-label="}, "-label"},
      {{"-history-runs", "5"}, "-history-runs"},   {{"-history-reset"}, "-history-reset"},
      {{"-history", "", "-label", "x"}, "-label"},
  };
  for (const auto& [flags, named] : cases) {
    SCOPED_TRACE(named);
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), flags.begin(), flags.end());
    const ProcessResult r = RunRuv(args, tmp.path());
    // Wrong usage exits with 2, unlike the 1 of a report that fails on its history file.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ruv report: " + named + " needs -history\n");
  }
  // Checked once after all the cases, which is enough because a file written by one of them would
  // still be there.
  EXPECT_EQ(ReadTree(tmp.path()), before);
}

TEST(History, RunsFlagMustBeACountFromOne) {
  TempDir tmp;
  tmp.WriteFile("ruv/python/pkg.C.json", classFile("a:P"));
  // "0" and "-1" are numbers below the range; "3x" must not be taken as 3 on the strength of its
  // first digit, nor the empty value as a default.
  for (const std::string bad : {"0", "-1", "x", "", "3x"}) {
    SCOPED_TRACE(bad);
    const ProcessResult r = RunRuv({"report", "-history", "h.json", "-history-runs", bad}, tmp.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ruv report: invalid -history-runs \"" + bad + "\" (use a whole number from 1)\n");
  }
  // The value is refused before anything is written, neither the history nor the report's data.
  EXPECT_FALSE(tmp.Exists("h.json"));
  EXPECT_FALSE(tmp.Exists("ruv/data.jsonp"));
}

TEST(History, SummaryKnowsTheReportsRunWhateverTheModuleOrder) {
  // "python" is shown as "python-tests", after "python-a": the report
  // takes the directories in one order and the run's digest in another.
  for (const std::string second : {"python-a", "zeta"}) {
    SCOPED_TRACE(second);
    TempDir tmp;
    tmp.WriteFile("ruv/python/pkg.C.json", classFile("a:P b:F"));
    // The outcomes are the reverse of the other module's, so swapping the two modules gives
    // different content and not the same run by chance.
    tmp.WriteFile("ruv/" + second + "/pkg.C.json", classFile("a:F b:P"));
    ASSERT_EQ(RunRuv({"report", "-history", "h.json"}, tmp.path()).exit_code, 0);
    ASSERT_EQ(RunRuv({"report", "-history", "h.json"}, tmp.path()).exit_code, 0);
    const ProcessResult r = RunRuv({"summary", "-history", "h.json"}, tmp.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The history holds two runs and the newest must be recognised as the one being summarised,
    // leaving one. If the module order changed the digest, the run would seem new and the line
    // would speak of 2 earlier runs.
    EXPECT_NE(r.out.find("history against 1 earlier run: 0 new failures, 0 fixed, 0 flaky methods\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(History, SummaryComparesWithTheRunsBeforeThisOne) {
  TempDir tmp;
  const auto report = [&](const std::string& methods) {
    tmp.WriteFile("ruv/python/pkg.C.json", classFile(methods));
    // A failed ASSERT_EQ returns from the lambda only, so the test would go on with the calls
    // after it.
    ASSERT_EQ(RunRuv({"report", "-history", "h.json"}, tmp.path()).exit_code, 0);
  };
  // Read down the three runs: a goes P, F, P, so it is fixed and, with two flips, flaky; b goes P,
  // P, F, a new failure; c goes F, F, P, fixed, but its single flip does not make it flaky.
  report("a:P b:P c:F");
  report("a:F b:P c:F");
  report("a:P b:F c:P");
  // The history's newest run is this one: it is compared with the two before.
  const std::string text =
      "module        passed  failed  skipped\n"
      "python-tests       2       1        0\n"
      "total              2       1        0\n"
      "\n"
      "history against 2 earlier runs: 1 new failure, 2 fixed, 1 flaky method\n"
      "\n"
      "flaky methods (1):\n"
      "  python-tests  pkg  C  a\n"
      "\n"
      "failed methods (1):\n"
      "  python-tests  pkg  C  b  new\n"
      "\n"
      "fixed methods (2):\n"
      "  python-tests  pkg  C  a\n"
      "  python-tests  pkg  C  c\n";
  ProcessResult r = RunRuv({"summary", "-history", "h.json"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text);
  // The same summary exits with 0 above although b failed; -strict-new turns the new failure into
  // exit code 1.
  EXPECT_EQ(RunRuv({"summary", "-history", "h.json", "-strict-new"}, tmp.path()).exit_code, 1);

  // A run the report has not added yet is compared with all three.
  tmp.WriteFile("ruv/python/pkg.C.json", classFile("a:P b:F c:P"));
  // C has the same results as in the last report, so it is this added class that makes the run
  // differ from the newest one in the history.
  tmp.WriteFile("ruv/python/pkg.D.json", ClassFile("pkg", "D").Method({.name = "x", .success = false}).Text());
  r = RunRuv({"summary", "-history", "h.json", "-strict-new", "-format", "markdown"}, tmp.path());
  EXPECT_EQ(r.exit_code, 1);  // b failed before too, but x is new and fails
  // These reports had no label, so b's "since" shows the time of the run where it began to fail,
  // which has to be masked. c is no longer listed as fixed, because it passed in the run before as
  // well.
  EXPECT_EQ(withoutTimes(r.out),
            "| module | passed | failed | skipped |\n"
            "|:--|--:|--:|--:|\n"
            "| python-tests | 2 | 2 | 0 |\n"
            "| **total** | **2** | **2** | **0** |\n"
            "\n"
            "**History** against 3 earlier runs: 1 new failure, 0 fixed, 1 flaky method\n"
            "\n"
            "**Flaky methods (1)**\n"
            "\n"
            "| module | package | class | method |\n"
            "|:--|:--|:--|:--|\n"
            "| python-tests | pkg | C | a |\n"
            "\n"
            "**Failed methods (2)**\n"
            "\n"
            "| module | package | class | method | history | failure |\n"
            "|:--|:--|:--|:--|:--|:--|\n"
            "| python-tests | pkg | C | b | since T |  |\n"
            "| python-tests | pkg | D | x | new |  |\n");

  // A history file that is not there or is bad fails.
  EXPECT_EQ(RunRuv({"summary", "-history", "none.json", "-strict-new"}, tmp.path()).exit_code, 1);
  tmp.WriteFile("bad.json", "{");
  r = RunRuv({"summary", "-history", "bad.json"}, tmp.path());
  EXPECT_EQ(r.exit_code, 1);
  // The history is read before the summary prints anything, so a bad file does not leave half a
  // summary on standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ruv summary: reading history bad.json: unexpected EOF\n");
}

}  // namespace
}  // namespace ruv::testing
