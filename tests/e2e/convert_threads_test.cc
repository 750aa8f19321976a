// The convert command parsing logs ahead on several threads: every output
// byte, every console line in its order, and every log kept or removed, as
// on one thread.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// Forty logs, of which a few fail: a line over the limit, a link to no
// file, an output that leads to its own log.
void writeLogs(const TempDir& dir) {
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "logs/t%02d.events", i);
    std::string log = "SETUP|n|" + std::to_string(i) + "\n";
    for (int m = 0; m <= i % 7; ++m) log += "METHOD|m" + std::to_string(m) + "|<" + std::to_string(i) + ">\nPASSED|\n";
    if (i % 13 == 5) log += "STDERR|" + std::string(70000, 'x') + "\n";
    dir.WriteFile(name, log);
  }
  fs::remove(dir.path() / "logs/t20.events");
  fs::create_symlink("missing", dir.path() / "logs/t20.events");
  fs::create_symlink("t21.events", dir.path() / "logs/t21.json");
}

// convert logs in cwd.
ProcessResult convert(const fs::path& cwd, const std::string& threads, bool clean) {
  std::vector<std::string> args = {"convert"};
  if (clean) args.push_back("-clean");
  args.push_back("logs");
  return RunRuvOnThreads(args, cwd, threads);
}

TEST(ConvertThreads, LinesFilesAndLogsAreTheOneThreadRuns) {
  for (const bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "-clean" : "no -clean");
    TempDir one;
    writeLogs(one);
    const ProcessResult want = convert(one.path(), "1", clean);
    ASSERT_EQ(want.exit_code, 0);
    ASSERT_NE(want.err.find("ruv convert: logs/t05.events: "), std::string::npos) << want.err;
    const auto want_files = ReadTree(one.path());

    for (const char* threads : {"2", "3", "8", ""}) {
      SCOPED_TRACE("RUV_THREADS=" + std::string(threads));
      TempDir many;
      writeLogs(many);
      const ProcessResult got = convert(many.path(), threads, clean);
      ExpectSameRun(got, many.path(), want, want_files);
    }
  }
}

// ruv ARGS in cwd on 64 threads and with at most 64 open files, standard
// streams included.
ProcessResult runWithin64Files(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = {"prlimit", "--nofile=64", RuvBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ::setenv("RUV_THREADS", "64", 1);
  ProcessResult result = RunProgram(argv, cwd);
  ::unsetenv("RUV_THREADS");
  return result;
}

// Thousands of small logs behind 64 too large to hold, which stay open
// between their two readings: however many threads read ahead, the run
// holds few files open, so convert and then report do what they do on one
// thread.
TEST(ConvertThreads, ThousandsOfLogsNeedFewOpenFiles) {
  constexpr int kSmall = 3000;
  constexpr int kLarge = 64;
  TempDir dir;
  for (int i = 0; i < kSmall + kLarge; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ruv/shell/t%04d.events", i);
    std::string log = "SETUP|n|" + std::to_string(i) + "\nMETHOD|m|<" + std::to_string(i) + ">\nPASSED|\n";
    // Lines of no keyword, ignored, past the size held in memory; the first
    // logs, so that the helpers read them all at once.
    if (i < kLarge) {
      for (int line = 0; line < 1100; ++line) log += std::string(1023, '.') + "\n";
    }
    dir.WriteFile(name, log);
  }
  const std::vector<std::vector<std::string>> commands = {{"convert", "ruv/shell"}, {"report", "-dir", "ruv"}};

  std::vector<ProcessResult> want;
  for (const auto& args : commands) {
    want.push_back(RunRuvOnThreads(args, dir.path(), "1"));
    ASSERT_EQ(want.back().exit_code, 0);
    ASSERT_EQ(want.back().err, "");
  }
  const auto want_files = ReadTree(dir.path());
  for (const auto& [path, content] : want_files) {
    if (!path.ends_with(".events")) fs::remove(dir.path() / path);
  }

  for (size_t c = 0; c < commands.size(); ++c) {
    SCOPED_TRACE(commands[c][0]);
    const ProcessResult got = runWithin64Files(commands[c], dir.path());
    EXPECT_EQ(got.exit_code, want[c].exit_code);
    EXPECT_EQ(got.out, want[c].out);
    EXPECT_EQ(got.err, want[c].err);
  }
  ExpectTree(ReadTree(dir.path()), want_files);
}

}  // namespace
}  // namespace ruv::testing
