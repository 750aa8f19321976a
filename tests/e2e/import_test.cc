// The import command through the built binary: the shapes the common test
// runners write, console lines, exit codes, and what is left on disk when
// input is bad or hostile.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// Both roots hang on RUV_SOURCE_DIR rather than on the working directory, because the binary runs
// with a temporary directory as its working directory.
const fs::path kInputs = fs::path(RUV_SOURCE_DIR) / "tests/e2e/testdata/import";
const fs::path kWant = fs::path(RUV_SOURCE_DIR) / "tests/e2e/testdata/import_want";

// The smallest passing run: class C in package p with one method t and no time attribute, so its
// class file below has no durationMs key.
constexpr std::string_view kPassing = R"(<testsuite name="s"><testcase classname="p.C" name="t"/></testsuite>)";
// The exact bytes an import of kPassing writes, the final newline included. Some tests also plant
// it in a module beforehand as a ready-made class record, so a change in the output format has to
// be made here too.
constexpr std::string_view kPassingJson = R"({
  "packageName": "p",
  "className": "C",
  "displayName": "C",
  "methods": [
    {
      "methodName": "t",
      "displayName": "t",
      "success": true
    }
  ]
}
)";

// Every file under dir with its content, by relative path.
class Import : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each TEST_F, so every test starts with its own
  // directory. It serves as the working directory of the runs, which is why the expected messages
  // can use relative paths.
  TempDir tmp_;
};

// Imports each runner's file into its own module of one shared report directory and compares the
// module with a stored tree, then runs a single report over all the modules together.
TEST_F(Import, RunnerShapesBecomeTheExpectedClassFilesAndAReport) {
  struct Case {
    std::string file;
    std::string module;
    int classes;
  };
  const Case cases[] = {
      {"pytest.xml", "pytest", 2},      {"TEST-com.example.CartTest.xml", "surefire", 1},
      {"go-junit-report.xml", "go", 1}, {"jest-junit.xml", "jest", 3},
      {"ctest.xml", "ctest", 3},
  };
  std::string reportOut;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The import line repeats the path as it was given, so the same string goes into the arguments
    // and the expected output.
    const std::string input = (kInputs / c.file).string();
    ProcessResult r = RunRuv({"import", "-dir", "out", "-module", c.module, input}, tmp_.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "ruv import: " + input + " -> " + std::to_string(c.classes) + " classes\n");
    EXPECT_EQ(r.err, "");
    ExpectTree(ReadTree(tmp_.path() / "out" / c.module), ReadTree(kWant / c.module));
    reportOut += "ruv report: wrote module '" + c.module + "' (" + std::to_string(c.classes) + " classes)\n";
  }
  ProcessResult r = RunRuv({"report", "-dir", "out"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The modules come out sorted by name, not in the order of the imports above: ctest is imported
  // last and reported first.
  EXPECT_EQ(r.out,
            "ruv report: wrote module 'ctest' (3 classes)\n"
            "ruv report: wrote module 'go' (1 classes)\n"
            "ruv report: wrote module 'jest' (3 classes)\n"
            "ruv report: wrote module 'pytest' (2 classes)\n"
            "ruv report: wrote module 'surefire' (1 classes)\n"
            "ruv report: viewer resources copied\n");
  // A parametrized test name has to come through import and report with its brackets and dots
  // unchanged.
  EXPECT_NE(tmp_.ReadFile("out/data.pytest.jsonp").find("test_round[0.125-0.12]"), std::string::npos);
}

// Follows times from the XML, in seconds, through the class file to the report's script, in
// milliseconds. One case has no time, to show that a missing time is left out and not written as
// zero.
TEST_F(Import, TimesReachTheReportsDataScripts) {
  tmp_.WriteFile("TEST-p.C.xml", R"(<testsuite name="p.C" time="0.0451">
<testcase classname="p.C" name="timed" time="1.2345678"/><testcase classname="p.C" name="untimed"/>
</testsuite>)");
  // Asserted, since the reads below need the files this run writes. Without flags they land in
  // ruv/junit.
  ASSERT_EQ(RunRuv({"import", "TEST-p.C.xml"}, tmp_.path()).exit_code, 0);
  const std::string json = tmp_.ReadFile("ruv/junit/p.C.json");
  // 0.0451 s becomes 45.1 ms. The surrounding text pins the place of the key too: directly after
  // the class's displayName.
  EXPECT_NE(json.find("\"displayName\": \"C\",\n  \"durationMs\": 45.1,\n"), std::string::npos) << json;
  // 1.2345678 s is 1234.5678 ms, rounded to three decimals as 1234.568. No comma follows, so
  // durationMs is the last key of this method.
  EXPECT_NE(json.find("\"success\": true,\n      \"durationMs\": 1234.568\n"), std::string::npos) << json;
  // The search starts at the untimed method, so the durations of the class and of the timed
  // method, which stand before it, do not count.
  EXPECT_EQ(json.find("durationMs", json.find("untimed")), std::string::npos) << json;
  ASSERT_EQ(RunRuv({"report"}, tmp_.path()).exit_code, 0);
  const std::string data = tmp_.ReadFile("ruv/data.junit.jsonp");
  EXPECT_NE(data.find("\"durationMs\": 45.1"), std::string::npos);
  EXPECT_NE(data.find("\"durationMs\": 1234.568"), std::string::npos);
}

TEST_F(Import, UsageErrorsAndHelp) {
  // The layout is that of Go's flag package: two spaces before a flag, then four spaces and a tab
  // before its description. The comparison is exact, so a new flag or a changed default has to be
  // entered here.
  const std::string listing =
      "Usage of import:\n"
      "  -clean\n"
      "    \tdelete XML files after a successful import\n"
      "  -dir string\n"
      "    \treport directory (contains <module>/ subdirs) (default \"ruv\")\n"
      "  -module string\n"
      "    \tmodule directory to write the per-class .json files into (default \"junit\")\n"
      "  -replace\n"
      "    \tremove the module's class files this import did not write, once every file imported\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Help ends with 0 but still prints to stderr, like the errors. An unknown flag brings the
  // listing along, while a missing file or a bad module name gets one line alone. No a.xml exists,
  // yet no case complains of it: the arguments are refused before the file is looked for.
  const Case cases[] = {
      {{"import"}, 2, "ruv import: missing <file.xml>\n"},
      {{"import", "-clean"}, 2, "ruv import: missing <file.xml>\n"},
      {{"import", "-h"}, 0, listing},
      {{"import", "-x", "a.xml"}, 2, "flag provided but not defined: -x\n" + listing},
      {{"import", "-module", "../up", "a.xml"}, 2, "ruv import: invalid module name \"../up\" (one directory name)\n"},
      {{"import", "-module", "", "a.xml"}, 2, "ruv import: invalid module name \"\" (one directory name)\n"},
      {{"import", "-module", "..", "a.xml"}, 2, "ruv import: invalid module name \"..\" (one directory name)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProcessResult r = RunRuv(c.args, tmp_.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Neither a refused command line nor the help may leave a file behind.
  EXPECT_EQ(ReadTree(tmp_.path()), (std::map<std::string, std::string>{}));
}

// Mixes one good file with five that fail in different ways. It pins that the failures are
// reported in command line order, that the good file is still imported, and that the exit code is
// 1 all the same.
TEST_F(Import, BadFilesAreReportedAndTheOthersGoOn) {
  tmp_.WriteFile("good.xml", std::string(kPassing));
  tmp_.WriteFile("bad.xml", "<testsuite>\n<testcase classname=\"p.D\" name=\"t\"/>\n</testsuit>\n");
  tmp_.WriteFile("html.xml", "<html/>");
  tmp_.WriteFile("text.xml", "3 passed, 1 failed\n");
  // Common number parsers such as strtod accept NaN, so the import needs a check of its own to
  // refuse it as a time.
  tmp_.WriteFile("time.xml",
                 "<testsuite name=\"s\">\n  <testcase classname=\"p.C\" name=\"t\" time=\"NaN\"/>\n</testsuite>\n");
  tmp_.WriteFile("ruv/junit/p.C.json", "an older run\n");
  tmp_.WriteFile("ruv/junit/Other.json", "kept\n");
  // With -clean, good.xml is deleted after its import and so is missing from the tree expected
  // below, while the failed inputs are still there.
  ProcessResult r = RunRuv(
      {"import", "-clean", "bad.xml", "good.xml", "missing.xml", "html.xml", "text.xml", "time.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "ruv import: good.xml -> 1 classes\n");
  // libxml2's words are only the cause of their line: its wording is not pinned.
  const std::string bad = "ruv import: bad.xml: line 3, column 12: opening and ending tag mismatch";
  ASSERT_TRUE(r.err.starts_with(bad)) << r.err;
  // From the first line break on, everything is compared exactly. The columns point just past what
  // was read: 6 follows "<html", and 48 follows the closing quote of time="NaN".
  EXPECT_EQ(r.err.substr(r.err.find('\n')),
            "\nruv import: missing.xml: no such file or directory\n"
            "ruv import: html.xml: line 1, column 6: the root element is <html>, not <testsuites>, <testsuite>, <TestRun>, <test-run> or <assemblies>\n"
            "ruv import: text.xml: line 1, column 1: not an XML document\n"
            "ruv import: time.xml: line 2, column 48: "
            "the time \"NaN\" of <testcase> is not a non-negative number of seconds\n"
            "ruv import: 5 of 6 file(s) failed\n");
  // The class file of an earlier run is replaced, other files stay, the
  // failed files stay and nothing of them is written.
  EXPECT_EQ(ReadTree(tmp_.path()),
            (std::map<std::string, std::string>{
                {"bad.xml", "<testsuite>\n<testcase classname=\"p.D\" name=\"t\"/>\n</testsuit>\n"},
                {"html.xml", "<html/>"},
                {"text.xml", "3 passed, 1 failed\n"},
                {"time.xml", tmp_.ReadFile("time.xml")},
                {"ruv/junit/Other.json", "kept\n"},
                {"ruv/junit/p.C.json", std::string(kPassingJson)},
            }));

  // When no file at all could be imported, the summary has a different wording from the "5 of 6"
  // form above.
  r = RunRuv({"import", "bad.xml", "html.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ruv import: 2 file(s) given, none imported\n"), std::string::npos);
}

// Files given to one command add up to one class, whereas the class file of an earlier command is
// replaced. A method name that comes again gets a number, so the failure from a.xml and the pass
// from b.xml are both kept.
TEST_F(Import, OneCommandGathersAClassFromSeveralFiles) {
  tmp_.WriteFile(
      "a.xml",
      R"(<testsuite name="s"><testcase classname="p.C" name="t"><failure message="m"/></testcase></testsuite>)");
  tmp_.WriteFile(
      "b.xml",
      R"(<testsuite name="s"><testcase classname="p.C" name="t"/><testcase classname="p.C" name="u"/></testsuite>)");
  // Neither deep nor deep/er exists yet, so the import has to create the whole path.
  ProcessResult r = RunRuv({"import", "-dir", "deep/er", "a.xml", "b.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  // The count belongs to the file on its line: each names one class, though both feed the same
  // p.C.json.
  EXPECT_EQ(r.out, "ruv import: a.xml -> 1 classes\nruv import: b.xml -> 1 classes\n");
  // The second t is stored as "t (2)" in methodName and keeps "t" as its displayName. That value
  // contains a parenthesis followed by a quote, which would end a plain raw string, hence the x
  // delimiter.
  EXPECT_EQ(tmp_.ReadFile("deep/er/junit/p.C.json"), R"x({
  "packageName": "p",
  "className": "C",
  "displayName": "C",
  "methods": [
    {
      "methodName": "t",
      "displayName": "t",
      "success": false,
      "exceptionText": "failure: m"
    },
    {
      "methodName": "t (2)",
      "displayName": "t",
      "success": true
    },
    {
      "methodName": "u",
      "displayName": "u",
      "success": true
    }
  ]
}
)x");
}

// Feeds in characters that XML 1.0 forbids: the escape character as a decimal reference, as a
// hexadecimal one and raw in CDATA, and a raw 0x01. The lone byte 0xE9 is not valid UTF-8 either.
// The import has to accept them all without a message.
TEST_F(Import, ColourCodesAndInvalidBytesReachTheJsonEscaped) {
  // As Maven Surefire writes the ANSI colour codes of test output.
  tmp_.WriteFile("TEST-p.C.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<testsuite name=\"p.C\" tests=\"1\">\n"
                 "  <testcase name=\"paints&#27;\" classname=\"p.C\">\n"
                 "    <failure message=\"expected &#x1b;[32mgreen\" type=\"AssertionError\">caf\xE9\x01</failure>\n"
                 "    <system-out><![CDATA[\x1B[1mbold]]>&#27;[0m</system-out>\n"
                 "  </testcase>\n"
                 "</testsuite>\n");
  ProcessResult r = RunRuv({"import", "TEST-p.C.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ruv import: TEST-p.C.xml -> 1 classes\n");
  EXPECT_EQ(tmp_.ReadFile("ruv/junit/p.C.json"), R"x({
  "packageName": "p",
  "className": "C",
  "displayName": "C",
  "methods": [
    {
      "methodName": "paints\u001b",
      "displayName": "paints\u001b",
      "success": false,
      "exceptionText": "failure: AssertionError: expected \u001b[32mgreen\ncaf\ufffd\u0001",
      "labels": [
        {
          "type": "STDOUT",
          "text": "\u001b[1mbold\u001b[0m"
        }
      ]
    }
  ]
}
)x");
}

// Two documents declare entities and must fail at the declaration itself, before any reference is
// expanded or file opened. The third names an external DTD that does not exist, and it imports
// because that DTD is not fetched.
TEST_F(Import, HostileDocumentsFailAtTheirDeclarationsAndFetchNothing) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  // Each entity holds ten references to the one before it, so lol2 stands for 10 copies of "lol"
  // and lol10 for 10^9, about 3 GB if it were ever expanded.
  for (int i = 1; i < 10; ++i) {
    laughs += " <!ENTITY lol" + std::to_string(i + 1) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i)) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<testsuite><testcase classname=\"p.C\" name=\"&lol10;\"/></testsuite>\n";
  tmp_.WriteFile("laughs.xml", laughs);
  tmp_.WriteFile("secret.txt", "top secret");
  tmp_.WriteFile("xxe.xml", "<!DOCTYPE t [<!ENTITY x SYSTEM \"" + (tmp_.path() / "secret.txt").string() +
                                "\">]><testsuite><testcase classname=\"p.C\" name=\"&x;\"/></testsuite>");
  tmp_.WriteFile("dtd.xml", "<!DOCTYPE testsuite SYSTEM \"" + (tmp_.path() / "missing.dtd").string() +
                                "\"><testsuite><testcase classname=\"p.C\" name=\"t\" /></testsuite>");
  ProcessResult r = RunRuv({"import", "laughs.xml", "xxe.xml", "dtd.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "ruv import: dtd.xml -> 1 classes\n");
  // Column 20 is the ">" that ends the first declaration, so lol2 is never reached. In xxe.xml, 32
  // characters come before the path and a quote after it, which puts the ">" at 34 plus the length
  // of the path, whatever the temporary directory is called.
  EXPECT_EQ(r.err,
            "ruv import: laughs.xml: line 3, column 20: entity declarations are not accepted (entity \"lol\")\n"
            "ruv import: xxe.xml: line 1, column " +
                std::to_string(34 + (tmp_.path() / "secret.txt").string().size()) +
                ": entity declarations are not accepted (entity \"x\")\n"
                "ruv import: 2 of 3 file(s) failed\n");
  // The class comes from dtd.xml alone: its one method is t, with nothing of the two refused
  // files.
  EXPECT_EQ(tmp_.ReadFile("ruv/junit/p.C.json"), kPassingJson);
}

// An import whose input cannot be deleted still counts as imported: its line is printed and its
// class file stays, but the exit code is 1.
TEST_F(Import, RemovalFailureEndsWithOne) {
  // Root may delete files whatever the directory's mode, so the failure shows up only when the
  // command runs as another user.
  if (!CanRunUnprivileged()) GTEST_SKIP() << "needs setpriv to drop root";
  tmp_.WriteFile("in/ok.xml", std::string(kPassing));
  fs::create_directories(tmp_.path() / "ruv");
  // The other user must be able to create the module inside ruv, so these two directories are
  // opened to all. That leaves the deletion in "in" as the one step that is denied.
  fs::permissions(tmp_.path(), fs::perms::all);
  fs::permissions(tmp_.path() / "ruv", fs::perms::all);
  // The input's directory may be read but not changed.
  fs::permissions(tmp_.path() / "in", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  ProcessResult r = RunRuvUnprivileged({"import", "-clean", "in/ok.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "ruv import: in/ok.xml -> 1 classes\n");
  EXPECT_EQ(r.err,
            "ruv import: removing in/ok.xml: remove in/ok.xml: permission denied\n"
            "ruv import: 1 file(s) could not be removed\n");
  EXPECT_EQ(tmp_.ReadFile("ruv/junit/p.C.json"), kPassingJson);
  EXPECT_TRUE(tmp_.Exists("in/ok.xml"));
}

// A directory argument is replaced by the matching files at any depth below it, sorted by path.
// The order matters, since it decides the order of methods in a class gathered from several files.
TEST_F(Import, ADirectoryStandsForTheXmlFilesUnderItInByteOrder) {
  const std::string one = R"(<testsuite name="s"><testcase classname="p.C" name="one"/></testsuite>)";
  const std::string two = R"(<testsuite name="s"><testcase classname="p.C" name="two"/></testsuite>)";
  const std::string three = R"(<testsuite name="s"><testcase classname="p.D" name="three"/></testsuite>)";
  tmp_.WriteFile("reports/b/TEST-x.xml", two);
  tmp_.WriteFile("reports/a.xml", one);
  tmp_.WriteFile("reports/a/z.xml", three);  // "a.xml" < "a/z.xml": "." comes before "/"
  tmp_.WriteFile("reports/notes.txt", "not imported");
  // The extension is matched with regard to case, so .XML is passed over.
  tmp_.WriteFile("reports/upper.XML", "not imported");
  fs::create_directories(tmp_.path() / "empty/sub");
  tmp_.WriteFile("empty/sub/readme.txt", "no xml here");
  // The slash after reports is not doubled in the paths printed below. The directory without XML
  // files comes first and must not stop the arguments after it.
  ProcessResult r = RunRuv({"import", "empty", "reports/", "missing"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "ruv import: reports/a.xml -> 1 classes\n"
            "ruv import: reports/a/z.xml -> 1 classes\n"
            "ruv import: reports/b/TEST-x.xml -> 1 classes\n");
  // A directory counts as the files found in it, and one without any counts as a single failure:
  // empty, three files and missing make 5, of which 2 failed.
  EXPECT_EQ(r.err,
            "ruv import: empty: no .xml or .trx file in the directory or below it\n"
            "ruv import: missing: no such file or directory\n"
            "ruv import: 2 of 5 file(s) failed\n");
  // a.xml sorts before b/TEST-x.xml, so its method has to come first in the class they share,
  // although the test wrote the files the other way round.
  auto methods = tmp_.ReadFile("ruv/junit/p.C.json");
  EXPECT_LT(methods.find("\"one\""), methods.find("\"two\"")) << methods;
  EXPECT_TRUE(tmp_.Exists("ruv/junit/p.D.json"));
}

// Files are told apart by identity and not by path. Were the second mention imported too, the
// class would get an extra method "t (2)".
TEST_F(Import, AFileNamedTwiceIsImportedOnceAtItsFirstMention) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // the files after "import"
    std::string again;              // the path of the second mention
    bool clean;
  };
  // The hard link is the hardest case: both names are equally real, so resolving paths cannot show
  // that they are one file. With -clean, the second mention must not turn into a missing file or a
  // second deletion.
  const Case cases[] = {
      {"the same path", {"run/a.xml", "run/a.xml"}, "run/a.xml", false},
      {"the same path, -clean", {"run/a.xml", "run/a.xml"}, "run/a.xml", true},
      {"by name, then its directory", {"run/a.xml", "run"}, "run/a.xml", false},
      {"by name, then its directory, -clean", {"run/a.xml", "run"}, "run/a.xml", true},
      {"another path", {"run/a.xml", "./run/a.xml"}, "./run/a.xml", false},
      {"a symbolic link", {"run/a.xml", "link.xml"}, "link.xml", false},
      {"a hard link", {"run/a.xml", "hard.xml"}, "hard.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so that neither a class file nor a deletion by -clean carries
    // over to the next.
    TempDir tmp;
    tmp.WriteFile("run/a.xml", std::string(kPassing));
    // The target is relative to the link's own directory, so it leads to run/a.xml under tmp.
    fs::create_symlink("run/a.xml", tmp.path() / "link.xml");
    fs::create_hard_link(tmp.path() / "run/a.xml", tmp.path() / "hard.xml");
    std::vector<std::string> args = {"import"};
    if (c.clean) args.push_back("-clean");
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunRuv(args, tmp.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // The notice goes to stdout and is no failure. It names the second mention as the user spelled
    // it, then the first.
    EXPECT_EQ(r.out, "ruv import: run/a.xml -> 1 classes\nruv import: " + c.again +
                         ": the same file as run/a.xml, imported once\n");
    EXPECT_EQ(tmp.ReadFile("ruv/junit/p.C.json"), kPassingJson);  // one method "t", not "t (2)" too
    EXPECT_EQ(tmp.Exists("run/a.xml"), !c.clean);
  }
  // A failing file given twice fails once, and the others go on.
  tmp_.WriteFile("bad.xml", "<testsuite>");
  tmp_.WriteFile("ok.xml", std::string(kPassing));
  ProcessResult r = RunRuv({"import", "bad.xml", "ok.xml", "bad.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "ruv import: ok.xml -> 1 classes\n"
            "ruv import: bad.xml: the same file as bad.xml, imported once\n");
  EXPECT_TRUE(r.err.starts_with("ruv import: bad.xml: line 1, column ")) << r.err;
  // Three arguments but two distinct files, so the total is 2. The parser's own wording in between
  // is left open.
  EXPECT_TRUE(r.err.ends_with("\nruv import: 1 of 2 file(s) failed\n")) << r.err;
}

// Runs -replace twice over the same directory, first with a broken b.xml and then with a repaired
// one. Stale class files may go only after every input was imported, as the failed file might have
// held those very classes.
TEST_F(Import, ReplaceLeavesTheClassesOfThisRunAndNothingWhenAFileFailed) {
  tmp_.WriteFile("run/a.xml", R"(<testsuite name="s"><testcase classname="p.C" name="t"/></testsuite>)");
  tmp_.WriteFile("run/b.xml", R"(<testsuite name="s"><testcase classname="p.D" name="t"/>)");
  std::string gone(kPassingJson);
  // The first call changes className and the second finds displayName, the next "C" in quotes. The
  // record then agrees with its file name, p.Gone.json, as that of a real earlier import would.
  gone.replace(gone.find("\"C\""), 3, "\"Gone\"");
  gone.replace(gone.find("\"C\""), 3, "\"Gone\"");
  tmp_.WriteFile("ruv/junit/p.Gone.json", gone);  // a class the run no longer has
  tmp_.WriteFile("ruv/junit/p.C.json", "an older run\n");
  tmp_.WriteFile("ruv/junit/README.txt", "not a class file\n");
  const auto before = ReadTree(tmp_.path() / "ruv");

  // The failure holds back the removal alone: p.C.json is still rewritten from a.xml.
  ProcessResult r = RunRuv({"import", "-replace", "run"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "ruv import: run/a.xml -> 1 classes\n");
  ASSERT_TRUE(r.err.starts_with("ruv import: run/b.xml: line 1, column ")) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("\nruv import: -replace: no class file removed, as not every file was imported\n"
                      "ruv import: 1 of 2 file(s) failed\n"))
      << r.err;
  auto after = ReadTree(tmp_.path() / "ruv");
  EXPECT_EQ(after.at("junit/p.Gone.json"), before.at("junit/p.Gone.json"));
  after.erase("junit/p.C.json");  // replaced by run/a.xml, as without -replace
  auto unchanged = before;
  unchanged.erase("junit/p.C.json");
  ExpectTree(after, unchanged);

  // With the end tag in place the run covers p.C and p.D, which makes p.Gone the one stale class.
  tmp_.WriteFile("run/b.xml", R"(<testsuite name="s"><testcase classname="p.D" name="t"/></testsuite>)");
  r = RunRuv({"import", "-replace", "run"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ruv import: run/a.xml -> 1 classes\n"
            "ruv import: run/b.xml -> 1 classes\n"
            "ruv import: -replace: removed 1 class files of earlier runs\n");
  std::vector<std::string> paths;
  for (const auto& [path, content] : ReadTree(tmp_.path() / "ruv")) paths.push_back(path);
  // Sorted by bytes, so the capital R comes before the small p. README.txt stays because it is no
  // class file.
  EXPECT_EQ(paths, (std::vector<std::string>{"junit/README.txt", "junit/p.C.json", "junit/p.D.json"}));
}

// Surrounds the import with files that -replace must leave alone: JSON that is no class record,
// text that is no JSON, a hidden file, a record whose class does not match its file name, and the
// output of the convert command.
TEST_F(Import, ReplaceLeavesEveryFileThatNoImportWrote) {
  tmp_.WriteFile("one.xml", std::string(kPassing));
  tmp_.WriteFile("ruv/shell/notes.json", "{\"owner\": \"qa\"}\n");
  tmp_.WriteFile("ruv/shell/broken.json", "not JSON\n");
  tmp_.WriteFile("ruv/shell/.hidden.json", std::string(kPassingJson));
  tmp_.WriteFile("ruv/shell/p.Moved.json", std::string(kPassingJson));  // p.C's record under another name
  tmp_.WriteFile("ruv/shell/Login.events", "METHOD|ok\nPASSED|\n");
  ASSERT_EQ(RunRuv({"convert", "ruv/shell"}, tmp_.path()).exit_code, 0);
  // Taken after the conversion, so that Login.json is among the files that must survive. The next
  // line makes sure that it is there.
  const auto before = ReadTree(tmp_.path() / "ruv/shell");
  ASSERT_TRUE(before.contains("Login.json"));

  ProcessResult r = RunRuv({"import", "-module", "shell", "-replace", "one.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ruv import: one.xml -> 1 classes\n"
            "ruv import: -replace: removed 0 class files of earlier runs\n");
  // The one difference allowed is the new p.C.json, and the count of removed files is 0.
  auto want = before;
  want["p.C.json"] = std::string(kPassingJson);
  ExpectTree(ReadTree(tmp_.path() / "ruv/shell"), want);
}

// The error must name R/junit as given with -dir, not some temporary path inside it that the
// import tried to create.
TEST_F(Import, AnUnwritableModuleDirectoryIsNamedAsTheUserNamedIt) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "needs setpriv to drop root";
  tmp_.WriteFile("ok.xml", std::string(kPassing));
  fs::create_directories(tmp_.path() / "R/junit");
  // The parents are open to the other user, so the read-only module directory is the one obstacle.
  fs::permissions(tmp_.path(), fs::perms::all);
  fs::permissions(tmp_.path() / "R", fs::perms::all);
  fs::permissions(tmp_.path() / "R/junit", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  ProcessResult r = RunRuvUnprivileged({"import", "-dir", "R", "ok.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  // The directory is reported once for the whole run, and ok.xml gets no line of its own.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ruv import: R/junit: cannot create files in the directory: permission denied\n");
  EXPECT_EQ(ReadTree(tmp_.path() / "R"), (std::map<std::string, std::string>{}));
}

// A regular file stands where the module directory belongs, so mkdir fails and the run ends before
// any input is reported as imported.
TEST_F(Import, AModuleDirectoryThatCannotBeMadeFailsTheRun) {
  tmp_.WriteFile("ok.xml", std::string(kPassing));
  tmp_.WriteFile("ruv/junit", "a file");
  ProcessResult r = RunRuv({"import", "ok.xml"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ruv import: mkdir ruv/junit: not a directory\n");
  EXPECT_TRUE(tmp_.Exists("ok.xml"));
}

}  // namespace
}  // namespace ruv::testing
