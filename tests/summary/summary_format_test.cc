// The Markdown summary's size bound: whatever the run holds, the text stays
// under the cap with every table whole, and each list cut says how many it
// left out.
#include <cstddef>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "summary/summary.h"

namespace ruv::report {
namespace {

// A name of n characters that Markdown cells escape ("&" becomes "&amp;"),
// so that a cell of it takes the most bytes it can; stem keeps names apart.
std::string longName(size_t n, const std::string& stem) {
  std::string name = stem;
  while (name.size() < n) name += '&';
  return name;
}

std::string wideName(size_t n, const std::string& stem) {
  std::string name = stem;
  for (size_t i = 0; i < n; ++i) name += "名";
  return name;
}

// What a run holds: how many of each entry and how long their names are.
struct Shape {
  size_t modules = 1;
  size_t module_name = 10;
  size_t failures = 0;
  size_t failure_name = 10;
  size_t message = 10;
  size_t flaky = 0;
  size_t flaky_name = 10;
  size_t fixed = 0;
  size_t fixed_name = 10;
  size_t slowest = 0;
  size_t slow_name = 10;
  bool wide = false;  // names of three-byte characters instead of escaped ones
};

RunSummary makeSummary(const Shape& s) {
  const auto name = [&](size_t n, const std::string& stem) { return s.wide ? wideName(n, stem) : longName(n, stem); };
  RunSummary summary;
  for (size_t i = 0; i < s.modules; ++i) {
    ModuleTotals m{.name = name(s.module_name, "m" + std::to_string(i)),
                   .counts = {.passed = 3, .failed = 0, .skipped = 1},
                   .duration_ms = 12.5};
    summary.total.counts += m.counts;
    summary.modules.push_back(std::move(m));
  }
  summary.total.name = "total";
  summary.total.duration_ms = 12.5 * static_cast<double>(s.modules);
  summary.total.counts.failed = static_cast<int64_t>(s.failures);
  for (size_t i = 0; i < s.failures && i < 200; ++i) {
    const std::string n = name(s.failure_name, "f" + std::to_string(i));
    FailedMethod& f = summary.failures.emplace_back();
    f.module = f.package = f.class_name = f.method = n;
    f.message = name(s.message, "boom " + std::to_string(i));
  }
  for (size_t i = 0; i < s.slowest; ++i) {
    const std::string n = name(s.slow_name, "s" + std::to_string(i));
    summary.slowest.push_back({n, n, n, n, 1000.0 - static_cast<double>(i)});
  }
  if (s.flaky > 0 || s.fixed > 0) {
    HistorySummary h;
    h.earlier_runs = 3;
    h.new_failures = 1;
    h.fixed = static_cast<int64_t>(s.fixed);
    for (size_t i = 0; i < s.flaky; ++i) {
      const std::string n = name(s.flaky_name, "k" + std::to_string(i));
      h.flaky.push_back({n, n, n, n});
    }
    for (size_t i = 0; i < s.fixed && i < 200; ++i) {
      const std::string n = name(s.fixed_name, "x" + std::to_string(i));
      h.fixed_methods.push_back({n, n, n, n});
    }
    summary.history = std::move(h);
    // Each failure marked, by a label as long as a mark shows.
    for (FailedMethod& f : summary.failures) f.history = FailureHistory{.flaky = true, .since = name(100, "build")};
  }
  return summary;
}

// The '|' that separate cells, not those escaped inside one.
size_t cellBars(std::string_view line) {
  size_t bars = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '|') {
      ++bars;
    }
  }
  return bars;
}

struct ListSeen {
  size_t rows = 0;  // the rows of the table, a totals row included
  size_t more = 0;  // N of the "and N more" note after it
  bool for_size = false;
};

// Reads the Markdown back, failing the test where a table is not
// well-formed: a table starts after a blank line, its column line matches its
// heading line, each row starts and ends with a bar and has the heading's
// cells, and the table ends at a blank line or the end of the text. The
// lists by their title ("**Fixed methods"), the modules' by its heading line.
std::map<std::string, ListSeen> readTables(const std::string& text) {
  std::map<std::string, ListSeen> lists;
  EXPECT_TRUE(!text.empty() && text.back() == '\n');
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const std::regex more_note(R"(and ([0-9]+) more(, not listed to keep this summary under [0-9]+ (MiB|KiB|bytes))?)");
  std::string last;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("|")) {
      SCOPED_TRACE("table at line " + std::to_string(i));
      EXPECT_TRUE(i == 0 || lines[i - 1].empty());
      last = i >= 2 && lines[i - 2].starts_with("**") ? lines[i - 2].substr(0, lines[i - 2].find(" (")) : lines[i];
      ListSeen& list = lists[last];
      const size_t bars = cellBars(lines[i]);
      if (i + 1 == lines.size()) {
        ADD_FAILURE() << "a table without its column line";
        break;
      }
      EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(R"(\|(:?--:?\|)+)"))) << lines[i + 1];
      EXPECT_EQ(cellBars(lines[i + 1]), bars);
      for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("| ") && lines[i].ends_with(" |")) << lines[i].substr(0, 80);
        EXPECT_EQ(cellBars(lines[i]), bars) << lines[i].substr(0, 80);
        ++list.rows;
      }
      continue;
    }
    std::smatch m;
    if (std::regex_match(lines[i], m, more_note)) {
      EXPECT_TRUE(lines[i - 1].empty());
      EXPECT_FALSE(last.empty()) << "a note before any table";
      lists[last].more = std::stoul(m[1]);
      lists[last].for_size = m[2].matched;
    }
  }
  return lists;
}

constexpr std::string_view kModules = "| module | passed | failed | skipped | duration |";
constexpr std::string_view kFlaky = "**Flaky methods";
constexpr std::string_view kFailed = "**Failed methods";
constexpr std::string_view kFixed = "**Fixed methods";
constexpr std::string_view kSlowest = "**Slowest methods**";

TEST(SummaryMarkdown, EveryTableCountsAgainstTheCap) {
  struct Case {
    std::string name;
    Shape shape;
    size_t max_bytes = size_t{1} << 20;
  };
  const Case cases[] = {
      {"many modules", {.modules = 20000, .module_name = 50}},
      {"modules of long names", {.modules = 2000, .module_name = 3000}},
      {"many flaky methods of long names", {.flaky = 300, .flaky_name = 3000}},
      {"failures of long names", {.failures = 5000, .failure_name = 3000}},
      {"many fixed methods of long names", {.fixed = 5000, .fixed_name = 3000}},
      {"long failure lines", {.failures = 5000, .failure_name = 1000, .message = 100000}},
      {"wide names everywhere",
       {.modules = 1000,
        .module_name = 1000,
        .failures = 300,
        .failure_name = 1000,
        .flaky = 300,
        .flaky_name = 1000,
        .fixed = 300,
        .fixed_name = 1000,
        .slowest = 10,
        .slow_name = 1000,
        .wide = true}},
      {"every list long",
       {.modules = 3000,
        .module_name = 3000,
        .failures = 300,
        .failure_name = 3000,
        .message = 3000,
        .flaky = 300,
        .flaky_name = 3000,
        .fixed = 300,
        .fixed_name = 3000,
        .slowest = 10,
        .slow_name = 3000}},
      {"a small cap",
       {.modules = 30,
        .module_name = 300,
        .failures = 30,
        .failure_name = 300,
        .flaky = 30,
        .flaky_name = 300,
        .fixed = 30,
        .fixed_name = 300,
        .slowest = 10,
        .slow_name = 300},
       64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunSummary summary = makeSummary(c.shape);
    const std::string text = SummaryMarkdown(summary, {.max_bytes = c.max_bytes});
    EXPECT_LT(text.size(), c.max_bytes);
    // The cap is used, not left mostly empty by a cut made too early.
    EXPECT_GT(text.size(), c.max_bytes - c.max_bytes / 8);
    std::map<std::string, ListSeen> lists = readTables(text);
    const auto expect_list = [&](std::string_view heading, size_t entries, size_t extra_rows) {
      if (entries == 0) {
        EXPECT_EQ(lists.count(std::string(heading)), 0u) << heading;
        return;
      }
      SCOPED_TRACE(std::string(heading));
      ASSERT_EQ(lists.count(std::string(heading)), 1u);
      const ListSeen& seen = lists[std::string(heading)];
      EXPECT_EQ(seen.rows - extra_rows + seen.more, entries);
      // No list is crowded out by the others.
      EXPECT_GT(seen.rows, extra_rows);
    };
    expect_list(kModules, c.shape.modules, 1);
    expect_list(kFlaky, c.shape.flaky, 0);
    expect_list(kFailed, c.shape.failures, 0);
    expect_list(kFixed, c.shape.fixed, 0);
    expect_list(kSlowest, c.shape.slowest, 0);
    EXPECT_EQ(lists.size(),
              1u + (c.shape.flaky > 0) + (c.shape.failures > 0) + (c.shape.fixed > 0) + (c.shape.slowest > 0));
  }
}

TEST(SummaryMarkdown, ListsThatFitAreWholeAndALongOneTakesTheRest) {
  // Ten small modules and a long list of failures: the modules are all
  // listed, the failures fill the rest of the cap, and the note says how
  // many were left out and why.
  const RunSummary summary = makeSummary({.modules = 10, .failures = 200, .failure_name = 2000});
  const std::string text = SummaryMarkdown(summary, {.max_bytes = 256 * 1024});
  EXPECT_LT(text.size(), size_t{256} * 1024);
  std::map<std::string, ListSeen> lists = readTables(text);
  EXPECT_EQ(lists[std::string(kModules)].rows, 11u);
  EXPECT_EQ(lists[std::string(kModules)].more, 0u);
  const ListSeen& failed = lists[std::string(kFailed)];
  EXPECT_TRUE(failed.for_size);
  EXPECT_EQ(failed.rows + failed.more, 200u);
  EXPECT_GT(text.size(), size_t{256} * 1024 - 20000);
  EXPECT_TRUE(text.ends_with(" more, not listed to keep this summary under 256 KiB\n"));

  // Below the cap nothing is cut: the lists end as they did before it.
  const std::string whole = SummaryMarkdown(makeSummary({.modules = 3, .failures = 203, .flaky = 205}), {});
  lists = readTables(whole);
  EXPECT_EQ(lists[std::string(kModules)].rows, 4u);
  EXPECT_EQ(lists[std::string(kFlaky)].rows, 200u);
  EXPECT_EQ(lists[std::string(kFlaky)].more, 5u);
  EXPECT_FALSE(lists[std::string(kFlaky)].for_size);
  EXPECT_EQ(lists[std::string(kFailed)].rows, 200u);
  EXPECT_EQ(lists[std::string(kFailed)].more, 3u);
  EXPECT_TRUE(whole.ends_with("| boom 199&amp;&amp; |\n\nand 3 more\n"));
}

// A run of one module against a history, with the given counts: one failed
// method per mark, fixed methods named f0, f1 and so on.
RunSummary historySummary(size_t earlier_runs, int64_t new_failures, int64_t fixed, size_t flaky,
                          std::vector<FailureHistory> marks) {
  RunSummary summary;
  summary.modules.push_back(
      {.name = "m",
       .counts = {.passed = 1, .failed = static_cast<int64_t>(marks.size()), .skipped = 0},
       .duration_ms = {}});
  summary.total = summary.modules[0];
  summary.total.name = "total";
  for (size_t i = 0; i < marks.size(); ++i) {
    FailedMethod& f = summary.failures.emplace_back();
    f.module = "m";
    f.package = "p";
    f.class_name = "C";
    f.method = "t" + std::to_string(i);
    f.message = "boom";
    if (earlier_runs > 0) f.history = marks[i];
  }
  HistorySummary& h = summary.history.emplace();
  h.earlier_runs = earlier_runs;
  h.new_failures = new_failures;
  h.fixed = fixed;
  for (size_t i = 0; i < flaky; ++i) h.flaky.push_back({"m", "p.q", "C", "k" + std::to_string(i)});
  for (int64_t i = 0; i < fixed; ++i) h.fixed_methods.push_back({"m", "", "C", "f" + std::to_string(i)});
  return summary;
}

TEST(SummaryHistory, CountsOfOneAreSingular) {
  struct Case {
    size_t earlier_runs;
    int64_t new_failures;
    int64_t fixed;
    size_t flaky;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, 0, 0, "against 0 earlier runs: 0 new failures, 0 fixed, 0 flaky methods"},
      {1, 1, 1, 1, "against 1 earlier run: 1 new failure, 1 fixed, 1 flaky method"},
      {2, 2, 2, 2, "against 2 earlier runs: 2 new failures, 2 fixed, 2 flaky methods"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const RunSummary summary = historySummary(c.earlier_runs, c.new_failures, c.fixed, c.flaky, {});
    const std::string text = SummaryText(summary, {});
    const std::string markdown = SummaryMarkdown(summary, {});
    EXPECT_NE(text.find("\nhistory " + c.want + "\n"), std::string::npos) << text;
    EXPECT_NE(markdown.find("\n**History** " + c.want + "\n"), std::string::npos) << markdown;
  }
  // The note of a list cut for its size, under the smallest cap there is.
  EXPECT_TRUE(SummaryMarkdown(historySummary(1, 0, 2, 0, {}), {.max_bytes = 1})
                  .ends_with("\nand 2 more, not listed to keep this summary under 1 byte\n"));
}

TEST(SummaryHistory, MarksEachFailureAndListsTheFixedOnes) {
  // Every kind of mark, a label as long as a mark shows and one longer, and
  // more fixed methods than are shown: both forms cut them alike.
  const std::string label(100, 'b');
  RunSummary summary = historySummary(3, 2, 5, 1,
                                      {{.new_failure = true, .since = ""},
                                       {.since = "build 7"},
                                       {.since = "2026-12-17T23:04:05Z"},
                                       {.new_failure = true, .flaky = true, .since = ""},
                                       {.flaky = true, .since = "v|1\t"},
                                       {.since = label + "c"},
                                       {}});
  summary.history->fixed_methods.resize(4);  // the first kept of five
  EXPECT_EQ(SummaryText(summary, {.failures_shown = 3}),
            "module  passed  failed  skipped\n"
            "m            1       7        0\n"
            "total        1       7        0\n"
            "\n"
            "history against 3 earlier runs: 2 new failures, 5 fixed, 1 flaky method\n"
            "\n"
            "flaky methods (1):\n"
            "  m  p.q  C  k0\n"
            "\n"
            "failed methods (7):\n"
            "  m  p  C  t0  new                         boom\n"
            "  m  p  C  t1  since build 7               boom\n"
            "  m  p  C  t2  since 2026-12-17T23:04:05Z  boom\n"
            "  and 4 more\n"
            "\n"
            "fixed methods (5):\n"
            "  m    C  f0\n"
            "  m    C  f1\n"
            "  m    C  f2\n"
            "  and 2 more\n");
  EXPECT_EQ(SummaryMarkdown(summary, {.failures_shown = 7}),
            "| module | passed | failed | skipped |\n"
            "|:--|--:|--:|--:|\n"
            "| m | 1 | 7 | 0 |\n"
            "| **total** | **1** | **7** | **0** |\n"
            "\n"
            "**History** against 3 earlier runs: 2 new failures, 5 fixed, 1 flaky method\n"
            "\n"
            "**Flaky methods (1)**\n"
            "\n"
            "| module | package | class | method |\n"
            "|:--|:--|:--|:--|\n"
            "| m | p.q | C | k0 |\n"
            "\n"
            "**Failed methods (7)**\n"
            "\n"
            "| module | package | class | method | history | failure |\n"
            "|:--|:--|:--|:--|:--|:--|\n"
            "| m | p | C | t0 | new | boom |\n"
            "| m | p | C | t1 | since build 7 | boom |\n"
            "| m | p | C | t2 | since 2026-12-17T23:04:05Z | boom |\n"
            "| m | p | C | t3 | new, flaky | boom |\n"
            "| m | p | C | t4 | since v\\|1 , flaky | boom |\n"
            "| m | p | C | t5 | since " +
                label +
                "… | boom |\n"
                "| m | p | C | t6 |  | boom |\n"
                "\n"
                "**Fixed methods (5)**\n"
                "\n"
                "| module | package | class | method |\n"
                "|:--|:--|:--|:--|\n"
                "| m |  | C | f0 |\n"
                "| m |  | C | f1 |\n"
                "| m |  | C | f2 |\n"
                "| m |  | C | f3 |\n"
                "\n"
                "and 1 more\n");

  // Against a history without earlier runs there is nothing to mark: the
  // failed list is as without a history.
  const RunSummary first = historySummary(0, 0, 0, 0, {{}});
  EXPECT_NE(SummaryText(first, {}).find("failed methods (1):\n  m  p  C  t0  boom\n"), std::string::npos);
  EXPECT_NE(SummaryMarkdown(first, {}).find("| module | package | class | method | failure |\n|:--|:--|:--|:--|:--|\n"
                                            "| m | p | C | t0 | boom |\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ruv::report
