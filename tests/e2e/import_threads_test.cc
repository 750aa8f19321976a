// The import command writing class files on a thread of its own while it
// reads: every output byte, every console line in its order, and what a
// failing file leaves, as on one thread.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

// cases test cases for each of the classes prefix0, prefix1..., with 2 KB
// of output each: enough for several batches of the writer thread; with
// times, failures, reruns and properties among them.
std::string testCases(const std::string& prefix, int classes, int cases) {
  std::string xml;
  for (int c = 0; c < classes; ++c) {
    for (int t = 0; t < cases; ++t) {
      xml += "<testcase classname=\"" + prefix + std::to_string(c) + "\" name=\"t" + std::to_string(t % 3) +
             "\" time=\"0.00" + std::to_string(t) + "\"><system-out>" + std::string(2000, 'a' + (c + t) % 26) +
             "</system-out>";
      if (t % 4 == 1) xml += "<failure message=\"m\">trace " + std::to_string(t) + "</failure>";
      if (t % 4 == 2) xml += "<flakyFailure message=\"once\"><stackTrace>at x</stackTrace></flakyFailure>";
      if (t % 5 == 3) xml += "<properties><property name=\"case\" value=\"" + std::to_string(t) + "\"/></properties>";
      xml += "</testcase>";
    }
  }
  return xml;
}

// Three files: a.xml, b.xml that breaks near its end, c.xml whose classes
// come back from a.xml and b.xml; and class files of an earlier run.
void writeFiles(const TempDir& dir) {
  dir.WriteFile("a.xml", "<testsuites><testsuite name=\"s\">" + testCases("p.A", 30, 8) +
                             "</testsuite><testsuite name=\"u\">" + testCases("p.U", 2, 2) +
                             "<system-out>suite</system-out><error message=\"the suite broke\"/></testsuite>"
                             "</testsuites>");
  dir.WriteFile("b.xml", "<testsuite name=\"s\">" + testCases("p.B", 30, 8) + "<testcase classname=\"p.B\"");
  dir.WriteFile("c.xml", "<testsuite name=\"s\">" + testCases("p.A", 4, 3) + testCases("p.B", 4, 3) +
                             testCases("p.C", 30, 8) + "</testsuite>");
  for (const char* name : {"p.A3", "p.B5", "p.C7"}) dir.WriteFile(std::string("ruv/junit/") + name + ".json", "old\n");
}

TEST(ImportThreads, LinesFilesAndFailuresAreTheOneThreadRuns) {
  const std::vector<std::string> args = {"import", "-clean", "-replace", "a.xml", "b.xml", "c.xml"};
  TempDir one;
  writeFiles(one);
  const ProcessResult want = RunRuvOnThreads(args, one.path(), "1");
  ASSERT_EQ(want.exit_code, 1);
  ASSERT_EQ(want.out, "ruv import: a.xml -> 33 classes\nruv import: c.xml -> 38 classes\n");
  ASSERT_NE(want.err.find("ruv import: b.xml: line 1, column "), std::string::npos) << want.err;
  const auto want_files = ReadTree(one.path());
  ASSERT_EQ(want_files.at("ruv/junit/p.B5.json"), "old\n");

  for (const std::string threads : {"2", "3", ""}) {
    SCOPED_TRACE("RUV_THREADS=" + threads);
    TempDir many;
    writeFiles(many);
    const ProcessResult got = RunRuvOnThreads(args, many.path(), threads);
    ExpectSameRun(got, many.path(), want, want_files);
  }

  // Sixty-four threads within 32 descriptors: however many threads write,
  // only a few class files are open at once.
  SCOPED_TRACE("RUV_THREADS=64, ulimit -n 32");
  TempDir limited;
  writeFiles(limited);
  std::vector<std::string> argv = {"sh", "-c", "ulimit -n 32 && RUV_THREADS=64 exec \"$0\" \"$@\"", RuvBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ExpectSameRun(RunProgram(argv, limited.path()), limited.path(), want, want_files);
}

}  // namespace
}  // namespace ruv::testing
