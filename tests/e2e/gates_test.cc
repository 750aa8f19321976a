// The commands a CI job gates on, through the built binary: what makes them
// fail rather than pass when the job points them at the wrong place or
// writes its flags in the wrong order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

constexpr std::string_view kPassing = R"(<testsuite name="s"><testcase classname="p.C" name="t"/></testsuite>)";

struct Case {
  std::vector<std::string> args;
  int code;
  std::string err;
};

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
