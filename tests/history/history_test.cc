/*
 * Checks that a run history survives being written as text and read back, and that the analysis of
 * a new run against that history marks the right methods. The format tests build a History, turn
 * it into text with HistoryText and read it with ReadHistory or ReadHistoryFile, then compare
 * texts or error messages. The analysis tests hand AnalyseRun a past, the classes of the current
 * run and a window of runs to keep; its next is written, reread and becomes the past of the
 * following call. Method names are views and marked methods point into the classes passed in, so
 * strings and classes have to outlive the analysis.
 */
#include "history/history.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "record/per_class_json.h"
#include "record/rendered_class.h"
#include "reference/history.h"
#include "support/records.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace ruv::report {
namespace {

// Stands for a gap in a method's durations, a run whose duration was not kept.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Callers pass temporary strings and go on using the History, so it has to stand on its own once
// the text and the source are gone.
base::Result<History> readText(std::string_view text) {
  base::StringSource in(text);
  return ReadHistory(in);
}

// NaN is no value equal to itself: compare durations by their text.
std::string durationsText(const History& h) {
  // A bar closes the list of each method, so a duration that moved to a neighbouring method would
  // show. Durations of NaN and 60.25 give "null 60.250000 | ".
  std::string out;
  for (const ClassPast& c : h.classes) {
    for (const MethodPast& m : c.methods) {
      for (double d : m.durations()) out += std::isnan(d) ? "null " : std::to_string(d) + " ";
      out += "| ";
    }
  }
  return out;
}

// Every part of the format: runs with modules, a steady group, a method of a
// name a class holds twice, kept durations with gaps, a remembered streak,
// and texts that need escapes.
History fullHistory() {
  History h;
  // The run's totals are the sums over its modules: {1, 1, 0} and {1, 0, 0} make {2, 1, 0}. The
  // digest has its top bit set, so it survives only if it is read as an unsigned 64-bit number.
  h.runs.push_back({"2026-01-01T00:00:00Z",
                    "build \"1\"\n",
                    0xfedcba9876543210ULL,
                    {2, 1, 0},
                    {{"a", {1, 1, 0}}, {"b", {1, 0, 0}}}});
  h.runs.push_back({"2026-01-02T00:00:00Z", "", 1, {3, 0, 0}, {{"a", {2, 0, 0}}, {"<b>", {1, 0, 0}}}});
  // The reference stays valid because no further class is added to h.classes while it is in use.
  ClassPast& c = h.classes.emplace_back(ClassPast{"a", "pkg.C", {}});
  // A steady method has one outcome for a whole range of runs. from and to are zero-based run
  // indexes, both included, so 0 to 1 covers the two runs above.
  MethodPast steady;
  steady.name = "ok é";
  steady.steady = kPassed;
  steady.from = 0;
  steady.to = 1;
  c.methods.push_back(steady);
  // Has the same name as the method before it and is told apart by nth, which counts from 0. In
  // the text it stands in the "methods" list with its nth, not in a steady group.
  MethodPast twice = steady;
  twice.nth = 1;
  twice.from = 1;
  c.methods.push_back(twice);
  // outcomes and durations hold one entry per run, oldest first: failed in run 0 with no duration
  // kept, passed in run 1 in 60.25.
  MethodPast varied;
  varied.name = "flips";
  varied.Edit().outcomes = "FP";
  varied.Edit().durations = {kNaN, 60.25};
  c.methods.push_back(varied);
  // The streak began in a run older than both kept ones, so its start cannot be worked out from
  // the runs and has to be stored by label and time.
  MethodPast failing;
  failing.name = "broken";
  failing.steady = kFailed;
  failing.from = failing.to = 1;
  failing.Edit().since = std::make_shared<const RunName>("build 0", "2025-12-31T00:00:00Z");
  c.methods.push_back(failing);
  return h;
}

TEST(HistoryFile, RoundTripsEveryPart) {
  const History h = fullHistory();
  const std::string text = HistoryText(h);
  auto read = readText(text);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(HistoryText(*read), text);
  EXPECT_EQ(durationsText(*read), durationsText(h));
  // The durations have been compared as text by now. They are cleared on both sides because a
  // single NaN would make equal methods compare unequal below.
  for (ClassPast& c : read->classes) {
    for (MethodPast& m : c.methods) m.Edit().durations.clear();
  }
  History want = h;
  for (ClassPast& c : want.classes) {
    for (MethodPast& m : c.methods) m.Edit().durations.clear();
  }
  // Methods may come back in another order: grouped steady ones first.
  EXPECT_EQ(read->runs, want.runs);
  ASSERT_EQ(read->classes.size(), 1U);
  std::vector<MethodPast> got = read->classes[0].methods;
  // Two methods share the name "ok é", so nth has to take part in the order; by name alone
  // std::sort could leave them either way round on the two sides.
  auto byName = [](const MethodPast& a, const MethodPast& b) {
    return std::tie(a.name, a.nth) < std::tie(b.name, b.nth);
  };
  std::sort(got.begin(), got.end(), byName);
  std::sort(want.classes[0].methods.begin(), want.classes[0].methods.end(), byName);
  EXPECT_EQ(got, want.classes[0].methods);
}

// A prefix must never pass for a shorter history. For a text of 100 bytes the cuts keep 0 to 98
// bytes; 99 is left out because it would hold the whole document, lacking just the line feed.
TEST(HistoryFile, EveryCutOfAFileFails) {
  const std::string text = HistoryText(fullHistory());
  // The last byte is the line feed after the document.
  for (size_t size = 0; size + 1 < text.size(); ++size) {
    auto read = readText(text.substr(0, size));
    ASSERT_FALSE(read) << "cut at " << size;
  }
}

// JSON's own whitespace before each line feed: the same document, in a
// layout other than the one the program writes.
std::string respaced(std::string_view text) {
  // A line feed inside a JSON string is written as an escape, so the raw ones found here stand
  // between tokens, and the added space changes the layout but no value.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += ' ';
    out += c;
  }
  return out;
}

TEST(HistoryFile, WrittenLayoutReadsAsAnyOther) {
  History two = fullHistory();
  ClassPast& more = two.classes.emplace_back(ClassPast{"b", "pkg.D \"quoted\"", {}});
  MethodPast odd;
  odd.name = "ü, \\ and \t";
  odd.steady = kSkipped;
  odd.from = 1;
  odd.to = 1;
  more.methods.push_back(odd);
  MethodPast skipped = odd;
  skipped.name = "plain";
  more.methods.push_back(skipped);
  // odd and skipped agree in range and outcome, so one steady group can hold both. passed has the
  // same range but another outcome and needs a group of its own.
  MethodPast passed = skipped;
  passed.name = "passed";
  passed.steady = kPassed;
  more.methods.push_back(passed);
  History runs_only = fullHistory();
  runs_only.classes.clear();
  // Goes from a history with nothing in it, through runs without classes, to two classes, so that
  // empty lists are covered in both layouts.
  const History cases[] = {History{}, runs_only, fullHistory(), two};
  for (const History& h : cases) {
    const std::string text = HistoryText(h);
    SCOPED_TRACE(text);
    auto written = readText(text);
    auto other = readText(respaced(text));
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_TRUE(other) << other.error().message();
    // NaN durations equal nothing: the text and the durations' text stand for them.
    EXPECT_EQ(HistoryText(*written), text);
    EXPECT_EQ(HistoryText(*other), text);
    EXPECT_EQ(durationsText(*written), durationsText(*other));
    // Lines that straddle reads.
    for (const size_t step : {1, 2, 3, 5}) {
      // With one byte per read even the two bytes of "é" arrive apart, so the reader has to carry
      // unfinished characters and tokens over from one read to the next.
      testing::TrickleSource trickle(text, step);
      auto pieces = ReadHistory(trickle);
      ASSERT_TRUE(pieces) << pieces.error().message();
      EXPECT_EQ(HistoryText(*pieces), text);
    }
  }
}

// The third case is cut short in the other layout, so reading it must end in an error instead of
// returning the part that was there.
TEST(HistoryFile, FileInAnotherLayoutIsReadAgainFromItsStart) {
  const testing::TempDir dir;
  const std::string text = HistoryText(fullHistory());
  const struct {
    std::string content;
    bool reads;  // as text
  } cases[] = {
      {text, true},
      {respaced(text), true},
      {respaced(text).substr(0, text.size() / 2), false},
  };
  for (const auto& c : cases) {
    dir.WriteFile("h.json", c.content);
    auto read = ReadHistoryFile(dir.Path("h.json"));
    if (c.reads) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(HistoryText(*read), text);
    } else {
      EXPECT_FALSE(read);
    }
  }
}

TEST(HistoryFile, WrittenLayoutErrorsNameTheCause) {
  struct Case {
    std::string_view from;
    std::string_view to;
    std::string want;
  };
  // Indexes in the messages count within the written lists. The first method of fullHistory goes
  // to the steady list, so flips, its third, is methods[1]. With two runs the last valid index is
  // 1, which makes a "to" of 2 out of range, and 1e999 is too large for a double and must be
  // refused.
  const Case cases[] = {
      {R"("outcomes": "FP")", R"("outcomes": "FQ")", "bad classes[0].methods[1].outcomes: FQ holds no outcome"},
      {R"("outcomes": "FP")", R"("outcomes": "F")", "bad classes[0] method flips: 1 outcomes for 2 runs"},
      {"60.25", "-1", "bad classes[0].methods[1].durations: -1 is no duration"},
      {"60.25", "1e999", "bad classes[0].methods[1].durations: 1e999 is no duration"},
      {R"("to": 1, "outcome": "P")", R"("to": 2, "outcome": "P")", "bad classes[0] method ok é: runs out of range"},
      {R"("outcome": "P")", R"("outcome": "X")", "bad classes[0].steady[0].outcome: X is no outcome"},
      {R"("nth": 1)", R"("nth": -1)", "bad classes[0].methods[0].nth: -1 is no count"},
      {R"("class": "pkg.C")", R"("class": 7)", "bad classes[0].class: number where string belongs"},
  };
  const std::string text = HistoryText(fullHistory());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string edited = text;
    // The first match is the one replaced, and the rest of the written layout stays as it was. The
    // check after it stops a case whose piece no longer occurs in the text, which would otherwise
    // be read unedited.
    const size_t at = edited.find(c.from);
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, c.from.size(), c.to);
    auto read = readText(edited);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.want);
  }
}

TEST(HistoryFile, ErrorsNameTheCause) {
  struct Case {
    std::string input;
    std::string want;
  };
  // A complete run for the cases that need one. With this single run 0 is the sole valid index and
  // one outcome the right number, so "to": 1 is out of range and two durations are too many.
  const std::string run =
      R"({"time": "T", "label": "", "digest": "00ff", "passed": 0, "failed": 0, "skipped": 0, "modules": {}})";
  // The version has to come before the other members: a document that starts with another one
  // fails at that member's name, whatever follows. An empty text is quoted in a message too, since
  // nothing would be visible in its place.
  const Case cases[] = {
      {R"([])", "bad history: array where object belongs"},
      {R"({})", "bad history: no version"},
      {R"({"version": 0})", "bad version: 0 is no count"},
      {R"({"version": 1.5})", "bad version: 1.5 is no count"},
      {R"({"version": 3})", "version 3 is newer than this program reads (1)"},
      {R"({"version": 1, "runs": [{"passed": -1}]})", "bad runs[0].passed: -1 is no count"},
      {R"({"version": 1, "runs": [{"digest": "xyz"}]})", "bad runs[0].digest: xyz is no digest"},
      {R"({"version": 1, "runs": [{"modules": {"m": [1, 2]}}]})", "bad runs[0].modules[m]: fewer than three totals"},
      {R"({"version": 1, "runs": [{"modules": {"m": [1, 2, 3, 4]}}]})",
       "bad runs[0].modules[m]: more than three totals"},
      {R"({"version": 1, "classes": [{"module": 1}]})", "bad classes[0].module: number where string belongs"},
      {R"({"version": 1, "runs": [)" + run + R"(], "classes": [{"steady": [{"outcome": "X"}]}]})",
       "bad classes[0].steady[0].outcome: X is no outcome"},
      {R"({"version": 1, "runs": [)" + run + R"(], "classes": [{"steady": [{"from": 0, "to": 1, "methods": ["m"]}]}]})",
       "bad classes[0] method m: runs out of range"},
      {R"({"version": 1, "runs": [)" + run + R"(], "classes": [{"methods": [{"method": "m", "outcomes": "Q"}]}]})",
       "bad classes[0].methods[0].outcomes: Q holds no outcome"},
      {R"({"version": 1, "runs": [)" + run +
           R"(], "classes": [{"methods": [{"method": "m", "outcomes": "P", "durations": [1, 2]}]}]})",
       "bad classes[0] method m: 2 durations for 1 runs"},
      {R"({"version": 1, "runs": [)" + run +
           R"(], "classes": [{"methods": [{"method": "m", "outcomes": "P", "durations": [-1]}]}]})",
       "bad classes[0].methods[0].durations: -1 is no duration"},
      // Texts of the file that are not plain stand quoted, so that a message stays one line.
      {R"({"version": 1, "runs": [)" + run +
           R"(], "classes": [{"methods": [{"method": "m", "outcomes": "P\u0000\n"}]}]})",
       R"(bad classes[0].methods[0].outcomes: "P\x00\n" holds no outcome)"},
      {R"({"version": 1, "runs": [{"modules": {"a\nb": [1]}}]})",
       R"(bad runs[0].modules["a\nb"]: fewer than three totals)"},
      {R"({"version": 1, "runs": [{"modules": {"": [1]}}]})", R"(bad runs[0].modules[""]: fewer than three totals)"},
      {R"({"version": 1, "runs": [{"digest": "\r"}]})", R"(bad runs[0].digest: "\r" is no digest)"},
      {R"({"version": 1, "runs": [{"digest": ""}]})", R"(bad runs[0].digest: "" is no digest)"},
      {R"({"\t": 1})", R"(bad history: no version before "\t")"},
      {R"({"version": 1, "runs": [)" + run + R"(], "classes": [{"steady": [{"from": 0, "to": 1, "methods": [""]}]}]})",
       R"(bad classes[0] method "": runs out of range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = readText(c.input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.want);
  }
  // The document is the whole file: nothing but white space may follow it,
  // in the layout the program writes as in any other.
  const std::string written = HistoryText(fullHistory());
  const std::string other = respaced(written);
  const std::string at_written = std::to_string(written.size());
  const std::string at_other = std::to_string(other.size());
  // The offset is zero-based and names the first byte after the document that is not white space.
  // {"version": 1} fills offsets 0 to 13, so a second document right behind it is reported at 14,
  // and an x after one space at 15.
  const Case ends[] = {
      {"", "the file is empty"},
      {" \n\t\r\n", "the file holds only white space"},
      {R"({"version": 1} x)", "bad history: text after the document at offset 15"},
      {R"({"version": 1}{"version": 1})", "bad history: text after the document at offset 14"},
      {R"({"version": 1}])", "bad history: text after the document at offset 14"},
      {written + "x", "bad history: text after the document at offset " + at_written},
      {written + "\n \n{", "bad history: text after the document at offset " + std::to_string(written.size() + 3)},
      {written + written, "bad history: text after the document at offset " + at_written},
      {other + other, "bad history: text after the document at offset " + at_other},
      // The first line a document by itself, the written layout after it.
      {"{\"version\": 1}\n" + written.substr(written.find('\n') + 1),
       "bad history: text after the document at offset 15"},
  };
  for (const Case& c : ends) {
    SCOPED_TRACE(c.input);
    auto read = readText(c.input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.want);
    const testing::TempDir dir;
    dir.WriteFile("h.json", c.input);
    // Read from a file, the same text must give the same message, offset included.
    read = ReadHistoryFile(dir.Path("h.json"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.want);
  }
  for (const std::string& fine : {written + " \n", other + "\r\n\t"}) {
    auto read = readText(fine);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(HistoryText(*read), written);
  }
  // Members this version does not know are passed over.
  auto read = readText(R"({"version": 1, "later": {"x": [1]}, "runs": [)" + run + "]}");
  ASSERT_TRUE(read) << read.error().message();
  // The one run shows that reading went on after the unknown member and the array nested in it.
  EXPECT_EQ(read->runs.size(), 1U);
}

TEST(HistoryScan, ReadsMethodsFromTheWrittenLayout) {
  PerClassJSON record;
  record.PackageName = "p";
  record.ClassName = "C";
  record.Methods.emplace();
  // The second argument decides the outcome: true is passed, false is failed, and no value is
  // skipped.
  record.Methods->push_back(testing::Method("a \"quoted\"", true));
  record.Methods->back().DurationMs = 12.5;
  record.Methods->push_back(testing::Method("b", false, "boom", {{"FLAKY", "failed 1 time", {"x"}}}));
  record.Methods->push_back(testing::Method("c", std::nullopt, "", {{"STDOUT", "FLAKY", {}}}));
  TextArena arena;
  const RenderedClass rendered = RenderClass(record, arena);
  std::vector<CurrentMethod> methods;
  // The first name has quotes that the JSON escapes, so its plain form appears nowhere in the JSON
  // for a view to point at; this arena is there for such decoded text.
  TextArena decoded;
  ScanMethods(rendered.JSON, methods, decoded);
  ASSERT_EQ(methods.size(), 3U);
  EXPECT_EQ(methods[0].name, "a \"quoted\"");
  EXPECT_EQ(methods[0].outcome, kPassed);
  EXPECT_EQ(methods[0].duration_ms, 12.5);
  EXPECT_FALSE(methods[0].flaky_step);
  EXPECT_EQ(methods[1].outcome, kFailed);
  EXPECT_TRUE(methods[1].flaky_step);
  EXPECT_EQ(methods[2].outcome, kSkipped);
  EXPECT_FALSE(methods[2].flaky_step);  // a step's text is not its type
}

TEST(HistoryAnalysis, MethodsOfOneNameArePairedInOrder) {
  // Small classes and large ones are matched to their past in two ways.
  for (const size_t padding : {0, 20}) {
    SCOPED_TRACE(padding);
    // Kept outside the lambda because the methods hold views of these strings, which must still be
    // there when the runs are analysed.
    const std::vector<std::string> padded = [&] {
      std::vector<std::string> out;
      for (size_t i = 0; i < padding; ++i) out.push_back("p" + std::to_string(i));
      return out;
    }();
    const auto run = [&](std::string first, std::string second) {
      CurrentClass c{"m", "k", {}, {}};
      for (const std::string& name : padded) c.methods.push_back({name, kPassed, false, std::nullopt});
      c.methods.push_back({"x", first[0], false, std::nullopt});
      c.methods.push_back({"x", second[0], false, std::nullopt});
      return std::vector<CurrentClass>{c};
    };
    // The first run has x passed and x failed, the second has both passed. Paired in order they
    // give PP, which is not listed, and FP, which is fixed. Paired crosswise, the first x would be
    // listed instead.
    const std::vector<CurrentClass> first = run("P", "F");
    HistoryAnalysis a = AnalyseRun({}, first, MakeRun(first, "T1", ""), 30);
    const std::vector<CurrentClass> second = run("P", "P");
    a = AnalyseRun(*readText(HistoryText(a.next)), second, MakeRun(second, "T2", ""), 30);
    ASSERT_EQ(a.methods.size(), 1U);
    // The result points into the caller's classes, which tells the two methods named x apart where
    // their name could not.
    EXPECT_EQ(a.methods[0].method, &second[0].methods[padding + 1]);
    EXPECT_EQ(a.methods[0].marks, kFixed);
    EXPECT_EQ(a.methods[0].outcomes, "FP");
  }
}

// A member left out reads as the empty text: a method, module or class
// without a name, in a small class and in a large one, read from the
// written layout and from another, matched against a run whose names are
// empty views. None of it may reach a byte compare with no bytes behind it.
TEST(HistoryAnalysis, NamelessEntriesAreTheEmptyName) {
  const std::string run =
      R"({"time": "T", "label": "", "digest": "00ff", "passed": 0, "failed": 0, "skipped": 0, "modules": {}})";
  for (const size_t padding : {0, 20}) {
    std::string padded;
    for (size_t i = 0; i < padding; ++i) padded += R"(, {"method": "p)" + std::to_string(i) + R"(", "outcomes": "P"})";
    const std::string documents[] = {
        R"({"version": 1, "runs": [)" + run + R"(], "classes": [{"methods": [{"outcomes": "F"})" + padded + "]}]}",
        R"({"version": 1, "runs": [)" + run +
            R"(], "classes": [{"module": "", "class": "", "methods": [{"method": "", "outcomes": "F"})" + padded +
            "]}]}",
    };
    for (const std::string& document : documents) {
      SCOPED_TRACE(document);
      for (const std::string& text : {document, HistoryText(*readText(document)), respaced(document)}) {
        auto past = readText(text);
        ASSERT_TRUE(past) << past.error().message();
        ASSERT_EQ(past->classes.size(), 1U);
        EXPECT_EQ(past->classes[0].module, "");
        EXPECT_EQ(past->classes[0].class_key, "");
        EXPECT_EQ(past->classes[0].methods[0].name, "");
        std::vector<std::string> names;
        // All the strings are in place before a view of one is taken: a growing vector moves its
        // strings, and views of short ones would then dangle.
        for (size_t i = 0; i < padding; ++i) names.push_back("p" + std::to_string(i));
        CurrentClass c{"", "", {}, {}};
        c.methods.emplace_back();
        c.methods.back().name = std::string_view();  // a view of nothing
        c.methods.back().outcome = kPassed;
        for (const std::string& name : names) c.methods.push_back({name, kPassed, false, std::nullopt});
        const std::vector<CurrentClass> classes = {c};
        // The past is moved into the call, so the checks on its contents have to come first.
        const HistoryAnalysis a = AnalyseRun(std::move(*past), classes, MakeRun(classes, "T2", ""), 30);
        ASSERT_EQ(a.methods.size(), 1U);
        EXPECT_EQ(a.methods[0].marks, kFixed);
        EXPECT_EQ(a.methods[0].outcomes, "FP");
        // Zero removed means that every past method found its match, the nameless one included.
        EXPECT_EQ(a.counts.removed, 0);
        auto next = readText(HistoryText(a.next));
        ASSERT_TRUE(next) << next.error().message();
        EXPECT_EQ(HistoryText(*next), HistoryText(a.next));
      }
    }
  }
}

// A method's durations are kept from the history's first run on, so that a
// steady method is measured against what it took, not against the bound
// under which durations are left out.
TEST(HistoryAnalysis, FirstRunKeepsDurations) {
  const auto run = [](std::optional<double> slow, std::optional<double> quick) {
    return std::vector<CurrentClass>{
        {"m", "k", {{"slow", kPassed, false, slow}, {"quick", kPassed, false, quick}}, {}}};
  };
  // 300 ms is long enough to be kept, which puts slow in the "methods" list. 10 ms is left out, so
  // quick fits in a steady group.
  const std::vector<CurrentClass> first = run(300, 10);
  const HistoryAnalysis one = AnalyseRun({}, first, MakeRun(first, "T1", ""), 30);
  // Compares the text from the end of the runs on, which keeps the run's digest out of the
  // expected text.
  EXPECT_EQ(HistoryText(one.next).substr(HistoryText(one.next).find("], \"classes\"")),
            "], \"classes\": [\n"
            R"({"module": "m", "class": "k", "steady": [{"from": 0, "to": 0, "outcome": "P", "methods": ["quick"]}], )"
            R"("methods": [{"method": "slow", "outcomes": "P", "durations": [300]}]})"
            "\n]}\n");
  auto past = readText(HistoryText(one.next));
  ASSERT_TRUE(past) << past.error().message();
  struct Case {
    std::string name;
    std::optional<double> slow;
    uint8_t marks;
    double median;
  };
  // Against a past of 300, 500 is less than twice as long and gets no mark, while 700 is more than
  // twice and does. A method without a mark is not listed here, so the median of 0 in those cases
  // is not looked at.
  const Case cases[] = {
      {"the same again", 300, 0, 0},
      {"somewhat slower", 500, 0, 0},
      {"twice and more", 700, kSlower, 300},
      {"no duration now", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CurrentClass> second = run(c.slow, 10);
    const HistoryAnalysis two = AnalyseRun(*past, second, MakeRun(second, "T2", ""), 30);
    EXPECT_EQ(two.counts.slower, c.marks != 0);
    if (c.marks != 0) {
      ASSERT_EQ(two.methods.size(), 1U);
      EXPECT_EQ(two.methods[0].marks, c.marks);
      EXPECT_EQ(two.methods[0].median_ms, c.median);
    } else {
      EXPECT_TRUE(two.methods.empty());
    }
  }
  // A window of one run keeps this run's durations alone.
  const HistoryAnalysis alone = AnalyseRun(*past, first, MakeRun(first, "T2", ""), 1);
  // outcomes has one letter per kept run, so the single P shows that the earlier run has left the
  // window.
  EXPECT_NE(HistoryText(alone.next).find(R"({"method": "slow", "outcomes": "P", "durations": [300]})"),
            std::string::npos);
}

TEST(HistoryAnalysis, DigestIgnoresClassOrderAndSeesOutcomes) {
  const std::vector<CurrentClass> one = {{"m", "a", {{"x", kPassed, false, 1.0}}, {}},
                                         {"m", "b", {{"y", kFailed, false, std::nullopt}}, {}}};
  const std::vector<CurrentClass> swapped = {one[1], one[0]};
  std::vector<CurrentClass> changed = one;
  // The outcome of y is the one difference between the two runs, and it alone must change the
  // digest.
  changed[1].methods[0].outcome = kPassed;
  EXPECT_EQ(RunDigest(one), RunDigest(swapped));
  EXPECT_NE(RunDigest(one), RunDigest(changed));
}

// The analyses against a plain model that keeps every run whole, over
// seeded random sequences of runs, with the history file written and read
// back between runs: the compact forms must lose nothing the analyses need.
TEST(HistoryAnalysis, AgreesWithAPlainModel) {
  // Shorter than the twelve runs of a sequence, so that old runs drop out of the window and the
  // analysis has to cope without them.
  constexpr size_t kWindow = 4;
  // A class of few methods and one of many: they are matched to their past
  // in two ways.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> names;
    for (size_t i = 0; i < (seed % 2 == 0 ? 30 : 6); ++i) names.push_back("n" + std::to_string(i));
    std::mt19937 random(seed);
    std::vector<std::map<std::string, char>> runs;  // every run: method -> outcome
    History past;
    for (int r = 0; r < 12; ++r) {
      std::map<std::string, char> now;
      CurrentClass c{"m", "k", {}, {}};
      for (const std::string& name : names) {
        // Of ten rolls, 0 leaves the method out, 1 to 5 pass, 6 to 8 fail and 9 skips.
        const unsigned roll = random() % 10;
        if (roll == 0) continue;  // absent
        const char outcome = roll < 6 ? kPassed : roll < 9 ? kFailed : kSkipped;
        now[name] = outcome;
        // Without durations and flaky steps, the model needs no rule for slower methods and can
        // derive flakiness from the outcomes alone.
        c.methods.push_back({name, outcome, false, std::nullopt});
      }
      const std::vector<CurrentClass> classes = {c};
      const HistoryAnalysis a = AnalyseRun(past, classes, MakeRun(classes, "T" + std::to_string(r), ""), kWindow);
      // The summary's analysis, which keeps nothing for a next run, finds the same.
      const HistoryAnalysis unkept = AnalyseRun(past, classes, HistoryRun{}, kWindow, /*keep_next=*/false);
      // Puts counts, names, marks and outcomes into one text, so that a single comparison covers
      // them all, the order of the methods included.
      const auto found = [](const HistoryAnalysis& x) {
        std::string out = std::to_string(x.counts.removed) + " " + std::to_string(x.counts.new_failures) + " " +
                          std::to_string(x.counts.fixed) + " " + std::to_string(x.counts.flaky) + ";";
        for (const MarkedMethod& m : x.methods)
          out += std::string(m.method->name) + ":" + std::to_string(m.marks) + m.outcomes + " ";
        return out;
      };
      EXPECT_EQ(found(unkept), found(a));
      EXPECT_TRUE(unkept.next.classes.empty());

      // The current run takes one place in the window: after 6 earlier runs, 7 - 4 = 3, so runs 3
      // to 5 and this one count. Comparing first keeps the unsigned subtraction from wrapping
      // while there are fewer runs than the window holds.
      const size_t first = runs.size() + 1 > kWindow ? runs.size() + 1 - kWindow : 0;
      std::map<std::string, const MarkedMethod*> listed;
      for (const MarkedMethod& m : a.methods) listed[std::string(m.method->name)] = &m;
      int64_t removed = 0;
      // Counts methods of the run just before this one that are absent now; one that vanished
      // earlier is not counted again. The guard is needed because back() on an empty vector is
      // undefined.
      if (!runs.empty()) {
        for (const auto& [name, outcome] : runs.back()) removed += now.count(name) == 0;
      }
      EXPECT_EQ(a.counts.removed, removed);
      for (const auto& [name, outcome] : now) {
        SCOPED_TRACE(name + " in run " + std::to_string(r));
        // The method's outcomes over the window, oldest first, with kAbsent for runs without it
        // and the current outcome last.
        std::string strip;
        for (size_t i = first; i < runs.size(); ++i) strip += runs[i].count(name) ? runs[i].at(name) : kAbsent;
        strip += outcome;
        char previous = 0;
        // Looks back for the latest pass or failure before this run, stepping over skipped and
        // absent runs. The condition decrements i before the body runs, so the search starts one
        // before the last letter and does nothing for a strip of one.
        for (size_t i = strip.size() - 1; i-- > 0;) {
          if (strip[i] == kPassed || strip[i] == kFailed) {
            previous = strip[i];
            break;
          }
        }
        // Counts changes between passed and failed, ignoring what lies between: passed, absent,
        // failed, passed makes two flips.
        int flips = 0;
        char last = 0;
        for (char o : strip) {
          if (o != kPassed && o != kFailed) continue;
          flips += last != 0 && o != last;
          last = o;
        }
        // Marks add up: passed, failed, passed is both fixed and flaky. A history's first run gets
        // neither new failures nor new methods, as there is nothing to compare with. A method
        // counts as new when no earlier run in the window has it, even if an older one did.
        uint8_t marks = 0;
        if (outcome == kFailed && strip.size() > 1 && previous != kFailed) marks |= kNewFailure;
        if (outcome == kFailed && previous == kFailed) marks |= kStillFailing;
        if (outcome == kPassed && previous == kFailed) marks |= kFixed;
        if (flips >= 2) marks |= kFlaky;
        if (strip.size() > 1 && strip.find_first_not_of(kAbsent) == strip.size() - 1) marks |= kNew;
        // A method is left out when it has no mark and the same outcome throughout. Passed,
        // skipped, passed earns no mark either, but is listed because its outcomes vary.
        const bool repeated = strip.find_first_not_of(outcome) == std::string::npos;
        if (marks == 0 && repeated) {
          EXPECT_EQ(listed.count(name), 0U);
          continue;
        }
        // Must stop the test on a missing method, since listed[name] would insert a null pointer
        // and the next line would follow it.
        ASSERT_EQ(listed.count(name), 1U);
        EXPECT_EQ(listed[name]->outcomes, strip);
        EXPECT_EQ(listed[name]->marks, marks);
      }
      // Added after the comparisons, so that runs.back() above still means the run before this
      // one.
      runs.push_back(now);
      auto reread = readText(HistoryText(a.next));
      ASSERT_TRUE(reread) << reread.error().message();
      past = std::move(*reread);
      EXPECT_EQ(past.runs.size(), std::min(runs.size(), kWindow));
    }
  }
}

}  // namespace
}  // namespace ruv::report
