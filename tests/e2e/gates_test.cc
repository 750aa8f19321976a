// The commands a CI job gates on, through the built binary: what makes them
// fail rather than pass when the job points them at the wrong place or
// writes its flags in the wrong order.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// A class C of package p with one method m of the given outcome, or none.
std::string classFile(std::optional<bool> success) {
  return ClassFile("p", "C").Method({.name = "m", .success = success}).Text();
}

constexpr std::string_view kPassing = R"(<testsuite name="s"><testcase classname="p.C" name="t"/></testsuite>)";

struct Case {
  std::vector<std::string> args;
  int code;
  std::string err;
};

TEST(Gates, StrictSummaryFailsOnAReportWithoutResults) {
  // Report directories that hold no result: none at all, a module without
  // class files, a class without methods; and one whose only result is a
  // skip, which is a result.
  TempDir tmp;
  tmp.WriteFile("empty/.keep", "");
  tmp.WriteFile("bare/junit/.keep", "");
  tmp.WriteFile("hollow/junit/p.C.json", ClassFile("p", "C").Text());
  tmp.WriteFile("skipped/junit/p.C.json", classFile(std::nullopt));
  tmp.WriteFile("green/junit/p.C.json", classFile(true));
  ASSERT_EQ(RunRuv({"report", "-dir", "green", "-history", "h.json"}, tmp.path()).exit_code, 0);
  const Case cases[] = {
      {{"-dir", "empty", "-strict"}, 1, "ruv summary: no test results in empty\n"},
      {{"-dir", "empty/", "-strict", "-format", "markdown"}, 1, "ruv summary: no test results in empty/\n"},
      {{"-strict", "empty"}, 1, "ruv summary: no test results in empty\n"},
      {{"-strict", "-dir", "bare"}, 1, "ruv summary: no test results in bare\n"},
      {{"-strict", "-dir", "hollow"}, 1, "ruv summary: no test results in hollow\n"},
      // A gate on new failures fails closed too: no run cannot be compared.
      {{"-dir", "empty", "-history", "h.json", "-strict-new"}, 1, "ruv summary: no test results in empty\n"},
      {{"-dir", "hollow", "-history", "h.json", "-strict-new"}, 1, "ruv summary: no test results in hollow\n"},
      // Without a gate the empty report is no failure.
      {{"-dir", "empty"}, 0, ""},
      {{"-dir", "hollow", "-strict=false"}, 0, ""},
      {{"-dir", "empty", "-history", "h.json"}, 0, ""},
      {{"-strict", "-dir", "skipped"}, 0, ""},
      {{"-strict", "-dir", "green", "-history", "h.json", "-strict-new"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"summary"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = RunRuv(args, tmp.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    // A gate adds its verdict; what the summary prints stays as it is.
    std::vector<std::string> plain;
    for (const std::string& arg : args) {
      if (arg != "-strict" && arg != "-strict-new" && arg != "-strict=false") plain.push_back(arg);
    }
    const ProcessResult ungated = RunRuv(plain, tmp.path());
    EXPECT_EQ(ungated.exit_code, 0);
    EXPECT_NE(ungated.out, "");
    EXPECT_EQ(r.out, ungated.out);
  }
}

TEST(Gates, SummaryHistoryThatIsNotThereIsAnError) {
  TempDir tmp;
  tmp.WriteFile("ruv/junit/p.C.json", classFile(false));
  fs::create_symlink("gone.json", tmp.path() / "dangling.json");
  const auto before = ReadTree(tmp.path());
  const Case cases[] = {
      {{"-history", "typo.json", "-strict-new"},
       1,
       "ruv summary: reading history typo.json: open typo.json: no such file or directory\n"},
      {{"-history", "typo.json"},
       1,
       "ruv summary: reading history typo.json: open typo.json: no such file or directory\n"},
      {{"-history=cache/h.json", "-format", "markdown"},
       1,
       "ruv summary: reading history cache/h.json: open cache/h.json: no such file or directory\n"},
      {{"-history", "dangling.json", "-strict-new"},
       1,
       "ruv summary: reading history dangling.json: open dangling.json: no such file or directory\n"},
      // Named before the report directory is read.
      {{"-history", "typo.json", "nowhere"},
       1,
       "ruv summary: reading history typo.json: open typo.json: no such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"summary"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = RunRuv(args, tmp.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The summary starts no history.
  EXPECT_EQ(ReadTree(tmp.path()), before);
  EXPECT_FALSE(tmp.Exists("typo.json"));
  EXPECT_FALSE(tmp.Exists("gone.json"));
  EXPECT_FALSE(tmp.Exists("cache"));

  // Once report -history has started it, the same command compares with it.
  ASSERT_EQ(RunRuv({"report", "-history", "typo.json"}, tmp.path()).exit_code, 0);
  const ProcessResult r = RunRuv({"summary", "-history", "typo.json", "-strict-new"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Gates, SummaryTakesTheReportDirectoryAsItsArgument) {
  // ./ruv passes and base fails, so a summary of the wrong one shows.
  TempDir tmp;
  tmp.WriteFile("ruv/junit/p.C.json", classFile(true));
  tmp.WriteFile("base/junit/p.C.json", classFile(false));
  tmp.WriteFile("-odd/junit/p.C.json", classFile(false));
  const ProcessResult by_flag = RunRuv({"summary", "-dir", "base"}, tmp.path());
  ASSERT_EQ(by_flag.exit_code, 0);
  ASSERT_NE(by_flag.out, RunRuv({"summary"}, tmp.path()).out);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"summary", "base"}, {"summary", "-dir", "base", "base"}, {"summary", "--", "base"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = RunRuv(args, tmp.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, by_flag.out);
    EXPECT_EQ(r.err, "");
  }
  const Case cases[] = {
      {{"-strict", "base"}, 1, ""},
      {{"-strict", "ruv"}, 0, ""},
      {{"-strict", "--", "-odd"}, 1, ""},
      {{"-strict", "nowhere"}, 1, "ruv summary: reading nowhere: open nowhere: no such file or directory\n"},
      {{"-dir", "ruv", "base"}, 2, "ruv summary: two report directories given: -dir \"ruv\" and \"base\"\n"},
      {{"-dir", "base", "base/"}, 2, "ruv summary: two report directories given: -dir \"base\" and \"base/\"\n"},
      {{"base", "ruv"}, 2, "ruv summary: unexpected argument \"ruv\" (one report directory at most)\n"},
      {{"base", "ruv", "more"}, 2, "ruv summary: unexpected argument \"ruv\" (one report directory at most)\n"},
      {{"base", "-strict"}, 2, "ruv summary: flags come before the report directory: -strict\n"},
      {{"base", "--format=markdown"}, 2, "ruv summary: flags come before the report directory: --format=markdown\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"summary"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = RunRuv(args, tmp.path());
    EXPECT_EQ(r.exit_code, c.code);
    if (c.code == 2) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Gates, ImportRefusesAFlagAfterItsFilesBeforeTouchingAnything) {
  TempDir tmp;
  tmp.WriteFile("run1.xml", kPassing);
  tmp.WriteFile("run2.xml", kPassing);
  const auto before = ReadTree(tmp.path());
  const Case cases[] = {
      {{"run1.xml", "-dir", "base"}, 2, "ruv import: flags come before the files: -dir\n"},
      {{"-clean", "run1.xml", "run2.xml", "--module=x"}, 2, "ruv import: flags come before the files: --module=x\n"},
      {{"-clean", "run1.xml", "-replace", "-dir", "base"}, 2, "ruv import: flags come before the files: -replace\n"},
      {{"run1.xml", "--", "-odd.xml"}, 2, "ruv import: flags come before the files: --\n"},
      {{"-module", "bad/name", "run1.xml", "-dir"}, 2, "ruv import: flags come before the files: -dir\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = RunRuv(args, tmp.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // Nothing read, written or cleaned: no report directory made.
    EXPECT_EQ(ReadTree(tmp.path()), before);
    EXPECT_FALSE(tmp.Exists("ruv"));
    EXPECT_FALSE(tmp.Exists("base"));
  }

  // After "--" a name like a flag is a file; "-" alone never looked like one.
  tmp.WriteFile("-odd.xml", kPassing);
  ProcessResult r = RunRuv({"import", "-dir", "base", "--", "-odd.xml"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv import: -odd.xml -> 1 classes\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(tmp.Exists("base/junit/p.C.json"));
  r = RunRuv({"import", "-dir", "base", "run1.xml", "-"}, tmp.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("flags come before"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ruv::testing
