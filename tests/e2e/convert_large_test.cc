// The convert command on logs too large to be held in memory, which are
// read twice and written as they are read: every output byte, console line
// and file left on disk as on one thread, and a log that fails at its very
// end leaves the output it had untouched.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

// Many methods under few names, set-up values to the end, and with bad_end
// a last line over the limit. Several mebibytes, so that its JSON goes out
// in several pieces, with threads each written on the writer's thread.
std::string largeLog(bool bad_end) {
  std::string log;
  for (int i = 0; log.size() < (size_t{9} << 20); ++i) {
    log += "METHOD|m" + std::to_string(i % 100) + "\nGIVEN|a step <" + std::to_string(i) + ">\n";
    log += i % 3 == 0 ? "FAILED|boom\nSTDERR|trace\n" : "PASSED|\n";
    if (i % 1000 == 999) log += "SETUP|s" + std::to_string(i % 7) + "|" + std::to_string(i) + "\n";
  }
  if (bad_end) log += std::string(70000, 'x');
  return log;
}

void writeLogs(const TempDir& dir) {
  dir.WriteFile("logs/a.events", "METHOD|m\nPASSED|\n");
  dir.WriteFile("logs/large.events", largeLog(false));
  dir.WriteFile("logs/large_bad.events", largeLog(true));
  dir.WriteFile("logs/large_bad.json", "old\n");
  dir.WriteFile("logs/z.events", "SETUP|k|v\n");
}

TEST(ConvertLarge, LargeLogsConvertAsOnOneThread) {
  for (const bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "-clean" : "no -clean");
    std::vector<std::string> args = {"convert"};
    if (clean) args.push_back("-clean");
    args.push_back("logs");

    TempDir one;
    writeLogs(one);
    const ProcessResult want = RunRuvOnThreads(args, one.path(), "1");
    EXPECT_EQ(want.exit_code, 0);
    EXPECT_EQ(want.out,
              "ruv convert: a.events -> a.json\nruv convert: large.events -> large.json\n"
              "ruv convert: z.events -> z.json\n");
    const std::string bad = largeLog(true);
    const auto bad_line = std::count(bad.begin(), bad.end(), '\n') + 1;
    EXPECT_EQ(want.err, "ruv convert: logs/large_bad.events: scan logs/large_bad.events: line " +
                            std::to_string(bad_line) + " longer than 65535 bytes\n");
    EXPECT_EQ(one.ReadFile("logs/large_bad.json"), "old\n");
    EXPECT_TRUE(one.Exists("logs/large_bad.events"));
    EXPECT_EQ(one.Exists("logs/large.events"), !clean);
    const std::string large = one.ReadFile("logs/large.json");
    EXPECT_TRUE(
        large.starts_with("{\n  \"packageName\": \"shell-tests\",\n  \"className\": \"large\",\n"
                          "  \"displayName\": \"large\",\n  \"setupData\": {\n    \"s0\": \""))
        << large.substr(0, 200);
    EXPECT_NE(large.find("\"methodName\": \"m99 (2)\""), std::string::npos);
    const auto want_files = ReadTree(one.path());

    for (const std::string threads : {"2", ""}) {
      SCOPED_TRACE("RUV_THREADS=" + threads);
      TempDir many;
      writeLogs(many);
      const ProcessResult got = RunRuvOnThreads(args, many.path(), threads);
      ExpectSameRun(got, many.path(), want, want_files);
    }
  }
}

}  // namespace
}  // namespace ruv::testing
