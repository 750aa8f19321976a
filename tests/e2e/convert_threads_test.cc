// The convert command parsing logs ahead on several threads: every output
// byte, every console line in its order, and every log kept or removed, as
// on one thread.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ruv::testing
