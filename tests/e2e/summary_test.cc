// The summary and version commands through the built binary: the exact text
// of both summary forms, exit codes, the limits on what is listed.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

// Two modules, one of them with a second file of a class it holds already,
// and entries the report leaves alone: a file beside the modules, a
// directory without per-class files, an event log, a nested directory.
void writeSmallReport(const TempDir& tmp) {
  // One method for each outcome: success true is passed, false is failed, and unset is skipped.
  // The failure text opens with a bare "Failed" and a blank line, so the summary has to look
  // further down for the line worth showing.
  tmp.WriteFile("ruv/python/calc.json", ClassFile("calc", "CalcTest")
                                            .Method({.name = "test_add", .success = true})
                                            .Method({.name = "test_sub",
                                                     .success = false,
                                                     .exception = "Failed\n\n  AssertionError: 1 != 2\n  at calc.py:3"})
                                            .Method({.name = "test_skip"})
                                            .Text());
  // Same package and class as calc.json, which sorts before it since '.' comes before '_'. The
  // first file read is kept, so test_other is neither counted nor listed: python-tests shows one
  // failure, not two.
  tmp.WriteFile("ruv/python/calc_again.json",
                ClassFile("calc", "CalcTest").Method({.name = "test_other", .success = false}).Text());
  // The names and text hold what each format must handle: a bar and stars for markdown, angle
  // brackets for HTML, an escape character and a tab for both, and a second line that must not be
  // shown.
  tmp.WriteFile("ruv/shell/cli.json", ClassFile("shell-tests", "cli")
                                          .Method({.name = "prints help", .success = true})
                                          .Method({.name = "pipes | and *stars*",
                                                   .success = false,
                                                   .exception = "\x1b[31mexit 2 <b>expected</b>\tgot 0\nsecond line"})
                                          .Text());
  tmp.WriteFile("ruv/shell/cli.events", "not read\n");
  // This and notes.json are not valid JSON, so reading either would turn the run into a reading
  // failure with exit code 1; the clean exit shows that they are passed over.
  tmp.WriteFile("ruv/shell/nested/deep.json", "not read either\n");
  tmp.WriteFile("ruv/notes.json", "not a module\n");
  tmp.WriteFile("ruv/docs/readme.txt", "no per-class files\n");
}

// Checks both forms against the same tree. No method has a duration, so neither form has a
// duration column or a list of slowest methods. The directories python and shell appear as
// python-tests and shell-tests.
TEST(Summary, TextAndMarkdownOfASmallReport) {
  TempDir tmp;
  writeSmallReport(tmp);
  const ProcessResult text = RunRuv({"summary"}, tmp.path());
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.err, "");
  // Names are aligned left and counts right, each column as wide as its widest cell. In the
  // failure text the escape character becomes "?" and the tab a space, so a test's output cannot
  // colour the terminal or break the columns.
  EXPECT_EQ(text.out,
            "module        passed  failed  skipped\n"
            "python-tests       1       1        1\n"
            "shell-tests        1       1        0\n"
            "total              2       2        1\n"
            "\n"
            "failed methods (2):\n"
            "  python-tests  calc         CalcTest  test_sub             AssertionError: 1 != 2\n"
            "  shell-tests   shell-tests  cli       pipes | and *stars*  ?[31mexit 2 <b>expected</b> got 0\n");

  // The trailing slash on the directory must make no difference to the result.
  const ProcessResult markdown = RunRuv({"summary", "-format", "markdown", "-dir", "ruv/"}, tmp.path());
  EXPECT_EQ(markdown.exit_code, 0);
  EXPECT_EQ(markdown.err, "");
  // Characters with a meaning in markdown get a backslash and angle brackets become entities, so
  // that "<b>" is shown as text. A bare bar in the method name would split its cell in two.
  EXPECT_EQ(markdown.out,
            "| module | passed | failed | skipped |\n"
            "|:--|--:|--:|--:|\n"
            "| python-tests | 1 | 1 | 1 |\n"
            "| shell-tests | 1 | 1 | 0 |\n"
            "| **total** | **2** | **2** | **1** |\n"
            "\n"
            "**Failed methods (2)**\n"
            "\n"
            "| module | package | class | method | failure |\n"
            "|:--|:--|:--|:--|:--|\n"
            "| python-tests | calc | CalcTest | test\\_sub | AssertionError: 1 != 2 |\n"
            "| shell-tests | shell-tests | cli | pipes \\| and \\*stars\\* | "
            "?\\[31mexit 2 &lt;b&gt;expected&lt;/b&gt; got 0 |\n");
}

// The exit code reflects failed methods only under -strict, in either format; skipped methods do
// not count against it.
TEST(Summary, StrictGatesOnFailuresOnly) {
  TempDir tmp;
  writeSmallReport(tmp);
  // One passed and one skipped method: a report without failures that is not all green, so -strict
  // has a skip to let through.
  TempDir green;
  green.WriteFile("ruv/go-tests/ok.json",
                  ClassFile("ok", "OkTest").Method({.name = "a", .success = true}).Method({.name = "b"}).Text());
  struct Case {
    // A reference, since a TempDir cannot be copied; both directories outlive the table.
    const TempDir& dir;
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {tmp, {"summary"}, 0},
      {tmp, {"summary", "-strict"}, 1},
      {tmp, {"summary", "-strict", "-format", "markdown"}, 1},
      {tmp, {"summary", "-strict=false"}, 0},
      {green, {"summary", "-strict"}, 0},
      {green, {"summary", "-strict", "-format=markdown"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = RunRuv(c.args, c.dir.path());
    EXPECT_EQ(r.exit_code, c.code);
    // A strict run that exits 1 still prints its whole summary and puts nothing on standard error:
    // the exit code alone carries the verdict.
    EXPECT_NE(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // A directory already called go-tests keeps its name. The skipped method has its own column and
  // is not listed as a failure.
  EXPECT_EQ(RunRuv({"summary"}, green.path()).out,
            "module    passed  failed  skipped\n"
            "go-tests       1       0        1\n"
            "total          1       0        1\n");
}

// Exit code 2 stands for a command line that cannot be used, 1 for a report that cannot be read or
// that -strict turns down, and 0 for help or a plain run.
TEST(Summary, UsageErrorsAndReadingFailures) {
  TempDir tmp;
  // The good file comes first and holds a failure, the second breaks off in the middle of a value.
  // The run must then print no summary at all, not one made from the first file alone.
  tmp.WriteFile("ruv/python/a.json", ClassFile("p", "A").Method({.name = "m", .success = false}).Text());
  tmp.WriteFile("ruv/python/b.json", "{\"packageName\": ");
  // Creates a directory that exists but holds no modules, which is a different case from a missing
  // one.
  tmp.WriteFile("empty/.keep", "");
  const std::string listing =
      "Usage of summary:\n"
      "  -dir string\n"
      "    \treport directory (contains <module>/ subdirs) (default \"ruv\")\n"
      "  -format string\n"
      "    \toutput format: text or markdown (default \"text\")\n"
      "  -history string\n"
      "    \thistory file that report -history keeps: new failures, fixed, flaky\n"
      "  -strict\n"
      "    \texit 1 when any method failed\n"
      "  -strict-new\n"
      "    \texit 1 when a failure is new (needs -history)\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  // The order of checks shows here: an unknown format is reported even when the directory is
  // missing as well, and -strict-new without a history is refused before the broken b.json is
  // read. Format names are case-sensitive, so "Text" is unknown. An empty -dir is an error here,
  // unlike in serve. An empty report passes a plain run but fails under -strict, with its reason
  // on standard error.
  const Case cases[] = {
      {{"summary", "-h"}, 0, "", listing},
      {{"summary", "-x"}, 2, "", "flag provided but not defined: -x\n" + listing},
      {{"summary", "-format"}, 2, "", "flag needs an argument: -format\n" + listing},
      {{"summary", "-format", "html"}, 2, "", "ruv summary: unknown format \"html\" (use text or markdown)\n"},
      {{"summary", "-format", "Text", "-dir", "nowhere"},
       2,
       "",
       "ruv summary: unknown format \"Text\" (use text or markdown)\n"},
      {{"summary", "-dir", "nowhere"},
       1,
       "",
       "ruv summary: reading nowhere: open nowhere: no such file or directory\n"},
      {{"summary", "-dir", ""}, 1, "", "ruv summary: reading : open : no such file or directory\n"},
      {{"summary", "-strict"}, 1, "", "ruv summary: reading ruv/python/b.json: unexpected EOF\n"},
      {{"summary", "-strict-new"}, 2, "", "ruv summary: -strict-new needs -history <file>\n"},
      {{"summary", "-dir", "empty"}, 0, "no test results\n", ""},
      {{"summary", "-dir", "empty", "-format", "markdown", "-strict"},
       1,
       "No test results.\n",
       "ruv summary: no test results in empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = RunRuv(c.args, tmp.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Summary, DurationsAndTheSlowestMethods) {
  // A class's own duration counts where it has one, else its methods';
  // a module without any has none. Of two methods alike, the one read
  // first comes first; the eleventh and twelfth are left out.
  TempDir tmp;
  // This class has no duration of its own, so its methods are added up: 12 + 1500 = 1512 ms. The
  // skipped method has no duration and adds nothing.
  tmp.WriteFile("ruv/python/calc.json",
                ClassFile("calc", "CalcTest")
                    .Method({.name = "test_add", .success = true, .duration_ms = 12})
                    .Method({.name = "test_sub", .success = false, .duration_ms = 1500, .exception = "boom"})
                    .Method({.name = "test_skip"})
                    .Text());
  // The class's own 65000 ms counts, not the 61000.9 ms of its methods. With the 1512 ms of
  // CalcTest the module has 66512 ms, which reads "1 min 07 s".
  tmp.WriteFile("ruv/python/slow.json", ClassFile("calc", "SlowTest")
                                            .DurationMs(65000)
                                            .Method({.name = "big", .success = true, .duration_ms = 61000.5})
                                            .Method({.name = "small", .success = true, .duration_ms = 0.4})
                                            .Text());
  ClassFile timed("shell-tests", "cli");
  // t1 to t7 take 100 to 700 ms, and t8 takes 1500 ms to tie with test_sub. Together they make
  // 2800 + 1500 = 4300 ms, or "4.30 s". In the tie test_sub comes first, because the python module
  // is read before the shell one.
  for (int i = 1; i <= 8; ++i) {
    timed.Method({.name = "t" + std::to_string(i), .success = true, .duration_ms = i < 8 ? i * 100.0 : 1500.0});
  }
  tmp.WriteFile("ruv/shell/cli.json", timed.Text());
  // One module without durations beside two with them: the column is there for all three, and this
  // module's cell stays empty and does not read "0 ms".
  tmp.WriteFile("ruv/untimed/u.json", ClassFile("u", "U").Method({.name = "m", .success = true}).Text());
  const ProcessResult text = RunRuv({"summary"}, tmp.path());
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.err, "");
  // Twelve methods have a duration and ten are listed, so test_add with 12 ms and small with 0.4
  // ms are the two left out. The total is 66512 + 4300 = 70812 ms, shown as "1 min 11 s". Failed
  // methods take part in the slowest list like passed ones.
  EXPECT_EQ(text.out,
            "module        passed  failed  skipped    duration\n"
            "python-tests       3       1        1  1 min 07 s\n"
            "shell-tests        8       0        0      4.30 s\n"
            "untimed            1       0        0\n"
            "total             12       1        1  1 min 11 s\n"
            "\n"
            "failed methods (1):\n"
            "  python-tests  calc  CalcTest  test_sub  boom\n"
            "\n"
            "slowest methods:\n"
            "  1 min 01 s  python-tests  calc         SlowTest  big\n"
            "      1.50 s  python-tests  calc         CalcTest  test_sub\n"
            "      1.50 s  shell-tests   shell-tests  cli       t8\n"
            "      700 ms  shell-tests   shell-tests  cli       t7\n"
            "      600 ms  shell-tests   shell-tests  cli       t6\n"
            "      500 ms  shell-tests   shell-tests  cli       t5\n"
            "      400 ms  shell-tests   shell-tests  cli       t4\n"
            "      300 ms  shell-tests   shell-tests  cli       t3\n"
            "      200 ms  shell-tests   shell-tests  cli       t2\n"
            "      100 ms  shell-tests   shell-tests  cli       t1\n");
  const ProcessResult markdown = RunRuv({"summary", "-format", "markdown"}, tmp.path());
  // The same rows in the same order as the text form. The empty duration cell of the untimed
  // module still has its bars, which keeps the table at five columns.
  EXPECT_EQ(markdown.out,
            "| module | passed | failed | skipped | duration |\n"
            "|:--|--:|--:|--:|--:|\n"
            "| python-tests | 3 | 1 | 1 | 1 min 07 s |\n"
            "| shell-tests | 8 | 0 | 0 | 4.30 s |\n"
            "| untimed | 1 | 0 | 0 |  |\n"
            "| **total** | **12** | **1** | **1** | **1 min 11 s** |\n"
            "\n"
            "**Failed methods (1)**\n"
            "\n"
            "| module | package | class | method | failure |\n"
            "|:--|:--|:--|:--|:--|\n"
            "| python-tests | calc | CalcTest | test\\_sub | boom |\n"
            "\n"
            "**Slowest methods**\n"
            "\n"
            "| duration | module | package | class | method |\n"
            "|--:|:--|:--|:--|:--|\n"
            "| 1 min 01 s | python-tests | calc | SlowTest | big |\n"
            "| 1.50 s | python-tests | calc | CalcTest | test\\_sub |\n"
            "| 1.50 s | shell-tests | shell-tests | cli | t8 |\n"
            "| 700 ms | shell-tests | shell-tests | cli | t7 |\n"
            "| 600 ms | shell-tests | shell-tests | cli | t6 |\n"
            "| 500 ms | shell-tests | shell-tests | cli | t5 |\n"
            "| 400 ms | shell-tests | shell-tests | cli | t4 |\n"
            "| 300 ms | shell-tests | shell-tests | cli | t3 |\n"
            "| 200 ms | shell-tests | shell-tests | cli | t2 |\n"
            "| 100 ms | shell-tests | shell-tests | cli | t1 |\n");
}

TEST(Summary, TheSlowestLeaveOutWhatReadsZero) {
  // Durations that read "0 ms" fill no slowest list: with none longer, the
  // list is left out, as where no method has a duration.
  TempDir tmp;
  // A duration of 0 is not the same as none: the module adds up to 0.5 ms, so the duration column
  // appears and reads "0 ms", although no method is long enough for the slowest list.
  tmp.WriteFile("ruv/go/cart.json", ClassFile("shop", "cart")
                                        .Method({.name = "TestAdd", .success = true, .duration_ms = 0})
                                        .Method({.name = "TestTotal", .success = true, .duration_ms = 0.5})
                                        .Method({.name = "TestTax", .success = true})
                                        .Text());
  const ProcessResult text = RunRuv({"summary"}, tmp.path());
  EXPECT_EQ(text.out,
            "module  passed  failed  skipped  duration\n"
            "go           3       0        0      0 ms\n"
            "total        3       0        0      0 ms\n");
  const ProcessResult markdown = RunRuv({"summary", "-format", "markdown"}, tmp.path());
  EXPECT_EQ(markdown.out,
            "| module | passed | failed | skipped | duration |\n"
            "|:--|--:|--:|--:|--:|\n"
            "| go | 3 | 0 | 0 | 0 ms |\n"
            "| **total** | **3** | **0** | **0** | **0 ms** |\n");
}

// Each case pairs a failure text with the one line the summary should show for it. Lines that
// merely repeat the outcome are passed over, and an empty result means that no line said more.
TEST(Summary, ShowsTheFirstLineThatSaysMoreThanTheOutcome) {
  struct Case {
    std::string text;  // the failure text
    std::string line;
  };
  // A bare outcome word is skipped in either case and with a mark after it, such as "FAIL:",
  // "error." or "Failure!", and so is a pair such as "rerun failure: Failed."; "Failed to connect"
  // says more and is kept. Spaces around the chosen line are trimmed, each control character
  // becomes "?", U+0085 included, and 300 letters are cut to 200 and an ellipsis.
  const Case cases[] = {
      {"Failed\n\nexpected 2, got 3\nsecond", "expected 2, got 3"},
      {"  FAIL: \r\n\t error.\n  at x.go:3  ", "at x.go:3"},
      {"Failure!\nfailed\nErrored", ""},
      {"", ""},
      {"Failed to connect\nmore", "Failed to connect"},
      {"AssertionError", "AssertionError"},
      {"failure: Failed\ncart_test.go:25: got 12", "cart_test.go:25: got 12"},
      {"failure\nError: expect(received)", "Error: expect(received)"},
      {"rerun failure: Failed.\nerror: AssertionError: x", "error: AssertionError: x"},
      {"\x1b]0;title\a x\u0085y", "?]0;title? x?y"},
      {std::string(300, 'a'), std::string(200, 'a') + "…"},
      // Go: the framing names the test; the test file's line says what is wrong.
      {"failure: Failed\n=== RUN   TestTotal\ncomputing total\n    cart_test.go:22: Total = 30, want 31\n"
       "--- FAIL: TestTotal (0.00s)",
       "cart_test.go:22: Total = 30, want 31"},
      {"failure: Failed\n=== RUN   TestPanics\n--- FAIL: TestPanics (0.00s)\npanic: boom [recovered]\n"
       "\t/src/shop/a_test.go:9 +0x1d",
       "panic: boom [recovered]"},
      {"=== RUN   TestA\n=== PAUSE TestA\n=== CONT  TestA\n--- FAIL: TestA (0.00s)", ""},
  };
  // All cases become methods of one class, so a single run checks them all, and the rows come out
  // in the order of the table.
  ClassFile file("p", "A");
  std::string want;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "m" + std::to_string(i);
    file.Method({.name = name, .success = false, .exception = cases[i].text});
    // The longest name, "m13", has three characters and two spaces follow the column, so the
    // failure text starts five characters after the start of the name: "m0" gets three spaces,
    // "m13" two. A row without failure text ends right after its name, with no trailing spaces.
    want +=
        "  m  p  A  " + name + (cases[i].line.empty() ? "" : std::string(5 - name.size(), ' ') + cases[i].line) + "\n";
  }
  TempDir tmp;
  tmp.WriteFile("ruv/m/a.json", file.Text());
  const ProcessResult r = RunRuv({"summary"}, tmp.path());
  EXPECT_EQ(r.err, "");
  // The heading names the number of cases and is 21 bytes long with its newline, which is the 21
  // skipped below. Adding a case means changing the 14 here.
  const size_t list = r.out.find("failed methods (14):\n");
  ASSERT_NE(list, std::string::npos) << r.out;
  // Compares through to the end of the output, so no other list may follow: the methods have no
  // durations, and no two of the shown lines are alike.
  EXPECT_EQ(r.out.substr(list + 21), want);
}

// A record exactly as the program writes it: steps, escapes, durations.
const char kWrittenCart[] = R"({
  "packageName": "shop",
  "className": "Cart\u003cT\u003e",
  "displayName": "",
  "durationMs": 2500.5,
  "methods": [
    {
      "methodName": "adds \"one\"",
      "displayName": "adds one",
      "success": true,
      "durationMs": 1200.25,
      "labels": [
        {
          "type": "GIVEN",
          "text": "a cart",
          "details": [
            "success: false"
          ]
        }
      ]
    },
    {
      "methodName": "",
      "displayName": "totals",
      "success": false,
      "durationMs": 800,
      "exceptionText": "Failed\n\nexpected 12, got 13 \u0026 more"
    },
    {
      "methodName": "skips",
      "displayName": "skips"
    }
  ]
}
)";

// The same record on one line, as other writers might leave it.
std::string oneLine(std::string_view text) {
  // Drops each newline together with the spaces that indent the next line, so "{\n  \"a\": 1\n}\n"
  // becomes "{\"a\": 1}\n". This relies on JSON strings holding no raw newline, only the escape,
  // so that a newline in the text is layout and no value changes.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  // The loop has removed the final newline as well, so one is put back.
  return out + "\n";
}

// The layout of a file must not affect what is read from it: both trees have to give the same
// summary, and the written one must also give the exact text below.
TEST(Summary, ReadsFilesOfEitherFormAlike) {
  // Files as import writes them, from five runners' JUnit XML, and one with
  // steps and durations; beside them the same records on one line each.
  namespace fs = std::filesystem;
  TempDir written, compact;
  const fs::path want = fs::path(RUV_SOURCE_DIR) / "tests/e2e/testdata/import_want";
  // One directory per module with its class files inside. The order in which the iterators yield
  // them does not matter, since each file is copied under its own name into both trees.
  for (const fs::directory_entry& module : fs::directory_iterator(want)) {
    for (const fs::directory_entry& file : fs::directory_iterator(module.path())) {
      const std::string relative = "ruv/" + module.path().filename().string() + "/" + file.path().filename().string();
      const std::string text = ReadPath(file.path());
      written.WriteFile(relative, text);
      compact.WriteFile(relative, oneLine(text));
    }
  }
  // This record sets a few traps: a step detail that reads "success: false" inside a passed
  // method, an empty method name that gives way to the display name "totals", and a class name
  // with escaped angle brackets.
  written.WriteFile("ruv/steps/cart.json", kWrittenCart);
  compact.WriteFile("ruv/steps/cart.json", oneLine(kWrittenCart));
  for (const std::string format : {"text", "markdown"}) {
    SCOPED_TRACE(format);
    const ProcessResult a = RunRuv({"summary", "-format", format}, written.path());
    const ProcessResult b = RunRuv({"summary", "-format", format}, compact.path());
    EXPECT_EQ(a.exit_code, 0);
    EXPECT_EQ(a.err, "");
    // Equal output alone would also hold if both forms were read wrongly in the same way, which is
    // why the full text is checked once more after the loop.
    EXPECT_EQ(a.out, b.out);
  }
  // The steps module shows its class's own 2500.5 ms, "2.50 s", and not the 2000.25 ms its two
  // timed methods add up to. All six modules together have 2600.5 ms, which gives the "2.60 s" of
  // the total.
  EXPECT_EQ(
      RunRuv({"summary"}, written.path()).out,
      "module    passed  failed  skipped  duration\n"
      "ctest          1       1        1     30 ms\n"
      "go             1       1        1     12 ms\n"
      "jest           1       1        1      5 ms\n"
      "pytest         2       2        1      8 ms\n"
      "steps          1       1        1    2.50 s\n"
      "surefire       1       1        1     45 ms\n"
      "total          7       7        6    2.60 s\n"
      "\n"
      "failed methods (7):\n"
      "  ctest     Linux-c++         cart_total               cart_total               expected 13, got 12\n"
      "  go        example.com/shop  cart                     TestTotal/with_tax       cart_test.go:25: got 12, want "
      "13\n"
      "  jest      Cart              Cart computes the total  Cart computes the total  Error: "
      "expect(received).toBe(expected) // Object.is equality\n"
      "  pytest    tests.test_cart   TestCart                 test_total               assert 12 == 13\n"
      "  pytest    tests.test_cart   TestCart                 test_checkout            ConnectionError: db down\n"
      "  steps     shop              Cart<T>                  totals                   expected 12, got 13 & more\n"
      "  surefire  com.example       CartTest                 rejectsNullItem          error: "
      "java.lang.NullPointerException: Cannot invoke \"com.example.Item.price()\" because \"item\" is null\n"
      "\n"
      "slowest methods:\n"
      "  1.20 s  steps     shop             Cart<T>                  adds \"one\"\n"
      "  800 ms  steps     shop             Cart<T>                  totals\n"
      "   20 ms  ctest     Linux-c++        cart_total               cart_total\n"
      "   12 ms  surefire  com.example      CartTest                 addsItem\n"
      "   10 ms  ctest     Linux-c++        cart_add                 cart_add\n"
      "    4 ms  pytest    tests.test_cart  TestCart                 test_checkout\n"
      "    3 ms  jest      Cart             Cart computes the total  Cart computes the total\n"
      "    3 ms  surefire  com.example      CartTest                 rejectsNullItem\n"
      "    2 ms  jest      Cart             Cart adds an item        Cart adds an item\n"
      "    2 ms  pytest    tests.test_cart  TestCart                 test_total\n");
}

// A class of n failing methods, each named name_stem and its number.
std::string failingClass(const std::string& package, const std::string& class_name, size_t n,
                         const std::string& name_stem) {
  ClassFile file(package, class_name);
  for (size_t i = 0; i < n; ++i) {
    // The number appears in both the name and the failure text, so a row can still be told apart
    // when its name is cut.
    file.Method({.name = name_stem + std::to_string(i), .success = false, .exception = "boom " + std::to_string(i)});
  }
  return file.Text();
}

// The text form lists at most 50 failures and the markdown form 200. Each part uses three more
// than its limit, and the heading still gives the full count.
TEST(Summary, ListsFailuresUpToALimit) {
  TempDir tmp;
  tmp.WriteFile("ruv/m/a.json", failingClass("p", "A", 53, "t"));
  const ProcessResult text = RunRuv({"summary"}, tmp.path());
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("failed methods (53):\n  m  p  A  t0   boom 0\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  m  p  A  t49  boom 49\n  and 3 more\n"), std::string::npos) << text.out;
  // Method numbering starts at 0, so t49 is the fiftieth row and t50 is the first that must be
  // missing.
  EXPECT_EQ(text.out.find("t50"), std::string::npos);

  // Writes over the same file, so the module then holds these 203 methods and none of the earlier
  // 53.
  tmp.WriteFile("ruv/m/a.json", failingClass("p", "A", 203, "t"));
  const ProcessResult markdown = RunRuv({"summary", "-format", "markdown"}, tmp.path());
  // The blank line after the last row ends the markdown table; without it the note would be taken
  // for another row.
  EXPECT_NE(markdown.out.find("| m | p | A | t199 | boom 199 |\n\nand 3 more\n"), std::string::npos);
  EXPECT_EQ(markdown.out.find("t200"), std::string::npos);
}

// Two hundred failures are exactly as many as the markdown form lists, so only the size cap can
// shorten this list.
TEST(Summary, MarkdownStaysUnderOneMebibyte) {
  // Names of a thousand wide characters, three bytes each: two hundred rows
  // of them would take about 1.2 MB.
  std::string wide;
  // The character takes three bytes in UTF-8, so a cap that counted characters instead of bytes
  // would let the output grow too large.
  for (int i = 0; i < 1000; ++i) wide += "名";
  TempDir tmp;
  tmp.WriteFile("ruv/m/a.json", failingClass(wide, wide, 200, wide));
  const ProcessResult r = RunRuv({"summary", "-format", "markdown", "-strict"}, tmp.path());
  // Cutting the list has no effect on the verdict: -strict still exits 1.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_LT(r.out.size(), size_t{1} << 20);
  // The lower bound shows that the list is filled almost up to the cap. Without it a summary that
  // gave up after a few rows would pass too.
  EXPECT_GT(r.out.size(), (size_t{1} << 20) - 20000);
  // The failures share one cause, whose table follows theirs.
  EXPECT_NE(r.out.find("\n**Shared causes (1)**\n"), std::string::npos);
  // The group captures how many rows were left out, to be added below to the rows that were
  // printed.
  const std::regex note("\nand ([0-9]+) more, not listed to keep this summary under 1 MiB\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, note)) << r.out.substr(r.out.size() - 300);
  size_t rows = 0;
  // Counts the rows that start with the module's name. The module's line in the table of totals
  // starts the same way, hence the 1 added to 200 below.
  for (size_t at = r.out.find("| m | "); at != std::string::npos; at = r.out.find("| m | ", at + 1)) ++rows;
  EXPECT_EQ(rows + std::stoul(m[1]), 200u + 1) << "one row is the module's totals";
  // A cell is cut at a thousand characters: the method's name loses its number.
  EXPECT_NE(r.out.find(" | " + wide + "… | boom 0 |"), std::string::npos);
}

TEST(Summary, MarkdownWithHistoryStaysUnderOneMebibyte) {
  // Three hundred flaky methods of long names: the flaky list counts
  // against the cap as the failed list does.
  ClassFile file("p", std::string(3000, '<'));
  // The number comes first in the name, so the names stay distinct even when their ends are cut.
  // Each '<' grows to the four bytes of "&lt;" in markdown, so the size has to be measured after
  // escaping.
  for (int i = 0; i < 300; ++i) {
    // The methods pass, and the label alone makes them flaky within a single run. With no
    // failures, the flaky list is what fills the summary.
    file.Method({.name = std::to_string(i) + std::string(3000, '<'),
                 .success = true,
                 .labels = {{"FLAKY", "failed 1 time before the last run"}}});
  }
  TempDir tmp;
  tmp.WriteFile("ruv/m/a.json", file.Text());
  // This run writes the history file, which has to exist before the summary can be asked to
  // compare against it.
  ASSERT_EQ(RunRuv({"report", "-history", "h.json"}, tmp.path()).exit_code, 0);
  const ProcessResult r = RunRuv({"summary", "-format", "markdown", "-history", "h.json"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(r.out.size(), size_t{1} << 20);
  // Nothing comes after the flaky list here, since no method failed or has a duration, so the note
  // must be the last line of the output.
  const std::regex note("\nand ([0-9]+) more, not listed to keep this summary under 1 MiB\n$");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, note)) << r.out.substr(r.out.size() - 300);
  size_t rows = 0;
  // The pattern includes the package and the start of the escaped class name. The module's totals
  // line does not match it, so the sum below is 300 with nothing added.
  for (size_t at = r.out.find("\n| m | p | &lt;"); at != std::string::npos;
       at = r.out.find("\n| m | p | &lt;", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows + std::stoul(m[1]), 300u);
}

// A pytest run's JUnit XML from a list such as "tests.test_shop test_buy
// P 0; calc.Calc add F": class, method, outcome, and the time in seconds
// where one is given.
std::string pytestXml(const std::string& cases) {
  // Items are split at semicolons and their fields at white space, which also drops the space
  // after a semicolon. Names go into the XML unescaped, so they must hold no spaces, quotes,
  // ampersands or angle brackets.
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><testsuites><testsuite name="pytest">)";
  std::istringstream items(cases);
  for (std::string item; std::getline(items, item, ';');) {
    std::istringstream fields(item);
    std::string class_name, method, outcome, seconds;
    fields >> class_name >> method >> outcome >> seconds;
    xml += R"(<testcase classname=")" + class_name + R"(" name=")" + method + "\"";
    // An item with three fields leaves seconds empty and gets no time attribute, so its method has
    // no duration. That differs from "0.000", which is a duration of zero.
    if (!seconds.empty()) xml += R"( time=")" + seconds + "\"";
    // Only "F" fails; any other outcome passes. The message is the same for each failure, which is
    // what gives the summary one shared cause.
    xml += outcome == "F" ? R"(><failure message="assert 1 == 2">assert 1 == 2</failure></testcase>)" : "/>";
  }
  return xml + "</testsuite></testsuites>\n";
}

// Times vary from run to run: each reads "YYYY-MM-DDTHH:MM:SSZ", as wide as
// a time, so that the columns stay aligned.
std::string withoutTimes(const std::string& text) {
  // Static, so the expression is compiled on the first call only.
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  return std::regex_replace(text, time, "YYYY-MM-DDTHH:MM:SSZ");
}

TEST(Summary, HistoryNamesTheNewFailingFixedAndFlakyMethods) {
  // Three builds of a CI pipeline, the second without a label. In the
  // third, test_buy and test_wobble fail anew (test_wobble flipping for the
  // second time), test_sell still fails since build 1 and test_late since
  // the second build, known by its time; add, test_fixed and test_flaky
  // are fixed. Durations under half a millisecond are not among the slowest.
  TempDir tmp;
  // Plays one build: import the results, then let the report add them to the history. A failed
  // ASSERT in here leaves the lambda only, and the test goes on.
  const auto build = [&](const std::string& cases, const std::vector<std::string>& label) {
    tmp.WriteFile("shop.xml", pytestXml(cases));
    // -replace clears out the previous build's results, so the module holds those of the current
    // build alone.
    ASSERT_EQ(RunRuv({"import", "-replace", "-module", "pytest", "shop.xml"}, tmp.path()).exit_code, 0);
    std::vector<std::string> args = {"report", "-history", "h.json"};
    args.insert(args.end(), label.begin(), label.end());
    ASSERT_EQ(RunRuv(args, tmp.path()).exit_code, 0);
  };
  // Over the three builds test_flaky goes P, F, P and test_wobble F, P, F. Two changes make a
  // method flaky; test_buy with P, P, F and add with F, F, P change once and are not.
  build(
      "calc.Calc add F; tests.test_shop test_buy P; tests.test_shop test_sell F; tests.test_shop test_flaky P;"
      "tests.test_shop test_fixed F; tests.test_shop test_late P; tests.test_shop test_wobble F",
      {"-label", "build 1"});
  // Has no label, so a failure that began here can only be named by the time of the run. That is
  // the case for test_late, which goes P, F, F.
  build(
      "calc.Calc add F; tests.test_shop test_buy P; tests.test_shop test_sell F; tests.test_shop test_flaky F;"
      "tests.test_shop test_fixed F; tests.test_shop test_late F; tests.test_shop test_wobble P",
      {});
  // Times are in seconds: 0.0004 is 0.4 ms and 0.0005 is 0.5 ms, both of which read "0 ms", so
  // test_sell with 1500 ms is the only entry among the slowest.
  build(
      "calc.Calc add P 0.000; tests.test_shop test_buy F 0.0004; tests.test_shop test_sell F 1.5;"
      "tests.test_shop test_flaky P 0.0005; tests.test_shop test_fixed P; tests.test_shop test_late F;"
      "tests.test_shop test_wobble F",
      {"-label", "build 3"});

  ProcessResult r = RunRuv({"summary", "-history", "h.json"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The current build is in the history too but is not counted among the "2 earlier runs".
  // test_flaky stands in two lists, flaky and fixed, and test_wobble is marked "new, flaky"
  // because it passed in the build before. The four failures have the same text and so form one
  // shared cause. The widest history cell is the time, which the placeholder matches in length.
  EXPECT_EQ(withoutTimes(r.out),
            "module  passed  failed  skipped  duration\n"
            "pytest       3       4        0    1.50 s\n"
            "total        3       4        0    1.50 s\n"
            "\n"
            "history against 2 earlier runs: 2 new failures, 3 fixed, 2 flaky methods\n"
            "\n"
            "flaky methods (2):\n"
            "  pytest  tests  test_shop  test_flaky\n"
            "  pytest  tests  test_shop  test_wobble\n"
            "\n"
            "failed methods (4):\n"
            "  pytest  tests  test_shop  test_buy     new                         failure: assert 1 == 2\n"
            "  pytest  tests  test_shop  test_sell    since build 1               failure: assert 1 == 2\n"
            "  pytest  tests  test_shop  test_late    since YYYY-MM-DDTHH:MM:SSZ  failure: assert 1 == 2\n"
            "  pytest  tests  test_shop  test_wobble  new, flaky                  failure: assert 1 == 2\n"
            "\n"
            "shared causes (1):\n"
            "  4×  failure: assert 1 == 2 · 1 class\n"
            "\n"
            "fixed methods (3):\n"
            "  pytest  calc   Calc       add\n"
            "  pytest  tests  test_shop  test_flaky\n"
            "  pytest  tests  test_shop  test_fixed\n"
            "\n"
            "slowest methods:\n"
            "  1.50 s  pytest  tests  test_shop  test_sell\n");

  r = RunRuv({"summary", "-history", "h.json", "-format", "markdown"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The history column sits between the method and its failure, and the shared cause becomes a
  // table of its own with counts of methods and classes. Underscores in the names are escaped as
  // in the other tables.
  EXPECT_EQ(withoutTimes(r.out),
            "| module | passed | failed | skipped | duration |\n"
            "|:--|--:|--:|--:|--:|\n"
            "| pytest | 3 | 4 | 0 | 1.50 s |\n"
            "| **total** | **3** | **4** | **0** | **1.50 s** |\n"
            "\n"
            "**History** against 2 earlier runs: 2 new failures, 3 fixed, 2 flaky methods\n"
            "\n"
            "**Flaky methods (2)**\n"
            "\n"
            "| module | package | class | method |\n"
            "|:--|:--|:--|:--|\n"
            "| pytest | tests | test\\_shop | test\\_flaky |\n"
            "| pytest | tests | test\\_shop | test\\_wobble |\n"
            "\n"
            "**Failed methods (4)**\n"
            "\n"
            "| module | package | class | method | history | failure |\n"
            "|:--|:--|:--|:--|:--|:--|\n"
            "| pytest | tests | test\\_shop | test\\_buy | new | failure: assert 1 == 2 |\n"
            "| pytest | tests | test\\_shop | test\\_sell | since build 1 | failure: assert 1 == 2 |\n"
            "| pytest | tests | test\\_shop | test\\_late | since YYYY-MM-DDTHH:MM:SSZ | failure: assert 1 == 2 |\n"
            "| pytest | tests | test\\_shop | test\\_wobble | new, flaky | failure: assert 1 == 2 |\n"
            "\n"
            "**Shared causes (1)**\n"
            "\n"
            "| methods | classes | cause |\n"
            "|--:|--:|:--|\n"
            "| 4 | 1 | failure: assert 1 == 2 |\n"
            "\n"
            "**Fixed methods (3)**\n"
            "\n"
            "| module | package | class | method |\n"
            "|:--|:--|:--|:--|\n"
            "| pytest | calc | Calc | add |\n"
            "| pytest | tests | test\\_shop | test\\_flaky |\n"
            "| pytest | tests | test\\_shop | test\\_fixed |\n"
            "\n"
            "**Slowest methods**\n"
            "\n"
            "| duration | module | package | class | method |\n"
            "|--:|:--|:--|:--|:--|\n"
            "| 1.50 s | pytest | tests | test\\_shop | test\\_sell |\n");
}

// The expected number is read from the project's CMakeLists.txt, so raising the version there
// needs no change in this test.
TEST(Version, PrintsTheProjectVersion) {
  std::ifstream cmake(std::string(RUV_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << cmake.rdbuf();
  std::smatch m;
  // Kept in a variable because the match refers to positions inside this string, and m[1] is read
  // further down.
  const std::string lists = text.str();
  ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(ruv VERSION ([0-9]+\.[0-9]+\.[0-9]+))")));
  for (const std::string word : {"version", "-version", "--version"}) {
    SCOPED_TRACE(word);
    // The extra argument shows that all three spellings disregard what follows them.
    const ProcessResult r = RunRuv({word, "ignored"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "ruv " + m[1].str() + "\n");
    EXPECT_EQ(r.err, "");
  }
  // Command names are case-sensitive: "Version" is not a command and exits 2, as other mistakes on
  // the command line do.
  EXPECT_EQ(RunRuv({"Version"}).exit_code, 2);
}

}  // namespace
}  // namespace ruv::testing
