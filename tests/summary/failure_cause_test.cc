// The informative line of a failure text and the cause of that line, from
// the table the viewer's browser test reads too, so that the summary and the
// page cannot drift apart; and the summary's list of shared causes, counted
// over every failure of a report directory and written as text and Markdown.
#include "summary/failure_cause.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "json/json_reader.h"
#include "summary/summary.h"
#include "support/class_file.h"
#include "support/temp_dir.h"

namespace ruv::report {
namespace {

struct Case {
  std::string name;
  std::string text;
  std::string line;
  std::string cause;
};

// The cases of tests/summary/testdata/failure_causes.json.
std::vector<Case> readCases() {
  const std::string text = testing::ReadPath(RUV_SOURCE_DIR "/tests/summary/testdata/failure_causes.json");
  base::StringSource bytes(text);
  JSONReader r(bytes);
  std::vector<Case> cases;
  std::string key;
  // Each value is told by Peek before it is read; a failure ends every loop.
  if (!r.Peek() || !r.BeginObject()) return cases;
  while (r.NextMember(key)) {
    if (key != "cases") {
      r.SkipValue();
      continue;
    }
    if (!r.Peek() || !r.BeginArray()) break;
    while (r.NextElement()) {
      Case& c = cases.emplace_back();
      if (!r.Peek() || !r.BeginObject()) break;
      while (r.NextMember(key)) {
        std::string* field = key == "name"    ? &c.name
                             : key == "text"  ? &c.text
                             : key == "line"  ? &c.line
                             : key == "cause" ? &c.cause
                                              : nullptr;
        if (!r.Peek()) break;
        if (field == nullptr) {
          r.SkipValue();
        } else {
          r.ReadString(*field);
        }
      }
    }
  }
  EXPECT_FALSE(r.failed()) << (r.failed() ? r.error().message() : "");
  return cases;
}

TEST(FailureCause, FollowsTheSharedTable) {
  const std::vector<Case> cases = readCases();
  ASSERT_GT(cases.size(), 100u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    const std::string_view line = FirstInformativeLine(c.text);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(FailureCause(line), c.cause);
  }
}

TEST(FailureCause, KeepsCausesApartThatDiffer) {
  const std::string a = FailureCause("ConnectionRefusedError: [Errno 111] Connection refused");
  EXPECT_EQ(a, FailureCause("ConnectionRefusedError: [Errno 112] Connection refused"));
  EXPECT_NE(a, FailureCause("ConnectionResetError: [Errno 111] Connection refused"));
  EXPECT_NE(FailureCause("KeyError: 'sku'"), FailureCause("IndexError: 'sku'"));
  EXPECT_NE(FailureCause("expected 2, got 3"), FailureCause("expected 2, got none"));
}

// A class file of failing methods, each {name, failure text}.
std::string classFile(const std::string& package, const std::string& class_name,
                      const std::vector<std::pair<std::string, std::string>>& failures) {
  testing::ClassFile file(package, class_name);
  for (const auto& [name, text] : failures) file.Method({.name = name, .success = false, .exception = text});
  return file.Text();
}

// Nine methods refused a connection in four classes (one class read twice,
// its second file left out as the report leaves it out), two compared
// numbers, one failed alone and one said nothing.
class SharedCauses : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string refused = "Failed\nConnectionRefusedError: [Errno 111] Connection refused";
    tmp_.WriteFile("ruv/py/a.json",
                   classFile("db", "A", {{"a1", refused}, {"a2", "expected 2, got 3"}, {"a3", refused}}));
    tmp_.WriteFile("ruv/py/b.json", classFile("db", "B", {{"b1", refused}, {"b2", "only once"}, {"b3", ""}}));
    tmp_.WriteFile("ruv/py/b_again.json", classFile("db", "B", {{"b9", refused}, {"b8", refused}}));
    tmp_.WriteFile("ruv/sh/c.json",
                   classFile("cli", "C", {{"c1", refused}, {"c2", refused}, {"c3", "expected 5, got 7"}}));
    tmp_.WriteFile("ruv/sh/d.json", classFile("cli", "D",
                                              {{"d1", refused},
                                               {"d2", refused},
                                               {"d3",
                                                "ConnectionRefusedError: [Errno 9] "
                                                "Connection refused"}}));
  }
  testing::TempDir tmp_;
};

TEST_F(SharedCauses, CountsEveryFailureNotOnlyThoseListed) {
  // The counts are the same whichever thread reads a file.
  for (const auto& [kept, threads] : {std::pair<size_t, unsigned>{200, 1}, {1, 1}, {200, 4}}) {
    SCOPED_TRACE(std::to_string(kept) + " kept, " + std::to_string(threads) + " threads");
    auto summary = SummarizeDir(tmp_.Path("ruv"), {.failures_kept = kept, .threads = threads});
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    ASSERT_EQ(summary->causes.size(), 2u);
    EXPECT_EQ(summary->causes[0].line, "ConnectionRefusedError: [Errno 111] Connection refused");
    EXPECT_EQ(summary->causes[0].methods, 8);
    EXPECT_EQ(summary->causes[0].classes, 4);
    EXPECT_EQ(summary->causes[1].line, "expected 2, got 3");
    EXPECT_EQ(summary->causes[1].methods, 2);
    EXPECT_EQ(summary->causes[1].classes, 2);
  }
}

TEST_F(SharedCauses, TextAndMarkdown) {
  auto summary = SummarizeDir(tmp_.Path("ruv"), {});
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  const std::string text = SummaryText(*summary, {});
  const size_t causes = text.find("\nshared causes");
  ASSERT_NE(causes, std::string::npos) << text;
  EXPECT_EQ(text.substr(causes),
            "\nshared causes (2):\n"
            "  8×  ConnectionRefusedError: [Errno 111] Connection refused · 4 classes\n"
            "  2×  expected 2, got 3 · 2 classes\n");
  const std::string markdown = SummaryMarkdown(*summary, {});
  const size_t table = markdown.find("\n**Shared causes");
  ASSERT_NE(table, std::string::npos) << markdown;
  EXPECT_EQ(markdown.substr(table),
            "\n**Shared causes (2)**\n"
            "\n"
            "| methods | classes | cause |\n"
            "|--:|--:|:--|\n"
            "| 8 | 4 | ConnectionRefusedError: \\[Errno 111\\] Connection refused |\n"
            "| 2 | 2 | expected 2, got 3 |\n");

  // Cut like the failed methods, the note counting the causes left out.
  const std::string one = SummaryText(*summary, {.failures_shown = 1});
  EXPECT_EQ(one.substr(one.find("\nshared causes")),
            "\nshared causes (2):\n"
            "  8×  ConnectionRefusedError: [Errno 111] Connection refused · 4 classes\n"
            "  and 1 more\n");
  const std::string md_one = SummaryMarkdown(*summary, {.failures_shown = 1});
  EXPECT_EQ(md_one.substr(md_one.find("\n**Shared causes")),
            "\n**Shared causes (2)**\n"
            "\n"
            "| methods | classes | cause |\n"
            "|--:|--:|:--|\n"
            "| 8 | 4 | ConnectionRefusedError: \\[Errno 111\\] Connection refused |\n"
            "\n"
            "and 1 more\n");
}

TEST(SharedCausesFormat, NoSectionWithoutACauseSharedByTwo) {
  RunSummary summary;
  summary.modules.push_back({.name = "m", .counts = {.passed = 0, .failed = 1, .skipped = 0}, .duration_ms = {}});
  summary.total = {.name = "total", .counts = {.passed = 0, .failed = 1, .skipped = 0}, .duration_ms = {}};
  summary.failures.push_back({"m", "p", "A", "t", "boom"});
  EXPECT_EQ(SummaryText(summary, {}),
            "module  passed  failed  skipped\n"
            "m            0       1        0\n"
            "total        0       1        0\n"
            "\n"
            "failed methods (1):\n"
            "  m  p  A  t  boom\n");
  EXPECT_EQ(SummaryMarkdown(summary, {}).find("Shared causes"), std::string::npos);
}

// Under the Markdown cap the causes share the space with the other lists:
// many long causes leave the failed methods their share, and the text stays
// below the cap.
TEST(SharedCausesFormat, MarkdownCountsThemAgainstTheCap) {
  RunSummary summary;
  const int64_t n = 400;
  summary.modules.push_back({.name = "m", .counts = {.passed = 0, .failed = 2 * n, .skipped = 0}, .duration_ms = {}});
  summary.total = {.name = "total", .counts = {.passed = 0, .failed = 2 * n, .skipped = 0}, .duration_ms = {}};
  for (int64_t i = 0; i < 200; ++i) summary.failures.push_back({"m", "p", "A", "t" + std::to_string(i), "boom"});
  for (int64_t i = 0; i < n; ++i) summary.causes.push_back({std::string(190, 'a') + std::to_string(i), 2, 1});
  const size_t cap = 16 << 10;
  const std::string md = SummaryMarkdown(summary, {.failures_shown = 1000, .max_bytes = cap});
  EXPECT_LT(md.size(), cap);
  EXPECT_NE(md.find("| m | p | A | t0 | boom |"), std::string::npos);
  EXPECT_NE(md.find("not listed to keep this summary under 16 KiB\n"), std::string::npos);
  const size_t causes = md.find("\n**Shared causes (400)**");
  ASSERT_NE(causes, std::string::npos);
  EXPECT_NE(md.find("| 2 | 1 | aaaa", causes), std::string::npos);
}

}  // namespace
}  // namespace ruv::report
