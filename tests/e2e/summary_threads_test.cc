// The summary reading its per-class files on several threads, a batch at a
// time: every line, every failure and every exit code as on one thread.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

ProcessResult summary(const fs::path& cwd, const std::string& threads) {
  return RunRuvOnThreads({"summary", "-dir", "ruv", "-strict"}, cwd, threads);
}

// A class of two methods, one failing every third class, with durations
// that make the slowest list depend on every file.
std::string classFile(const std::string& package, const std::string& class_name, int serial) {
  return ClassFile(package, class_name)
      .Method({.name = "a",
               .success = serial % 3 != 0,
               .duration_ms = double((serial * 7919) % 1000),
               .exception = "boom " + std::to_string(serial)})
      .Method({.name = "b", .success = true, .duration_ms = double((serial * 104729) % 997)})
      .Text();
}

// Three modules of 600 files: a batch holds 256 files a thread, so that up
// to 7 threads read several batches. Every
// fifth class key repeats within its module, so which record counts depends
// on the order of reading.
void writeModules(const TempDir& dir) {
  const char* const modules[] = {"python", "shell", "web"};
  int serial = 0;
  for (const char* module : modules) {
    for (int i = 0; i < 600; ++i, ++serial) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.json", i);
      const int key = i % 5 == 4 ? i - 1 : i;
      dir.WriteFile(std::string("ruv/") + module + "/" + name,
                    classFile("pkg" + std::to_string(key % 4), "C" + std::to_string(key), serial));
    }
  }
}

const std::vector<std::string> kThreads = {"2", "4", "7", "16", ""};

TEST(SummaryThreads, LinesAndExitCodeAreTheOneThreadRuns) {
  TempDir dir;
  writeModules(dir);
  const ProcessResult want = summary(dir.path(), "1");
  ASSERT_EQ(want.exit_code, 1) << want.err;  // -strict, and methods failed
  ASSERT_NE(want.out.find("boom"), std::string::npos) << want.out;
  for (const std::string& threads : kThreads) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("RUV_THREADS=" + threads + ", run " + std::to_string(run));
      const ProcessResult got = summary(dir.path(), threads);
      EXPECT_EQ(got.exit_code, want.exit_code);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
    }
  }
}

TEST(SummaryThreads, FailureIsTheFirstInReadingOrder) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> bad;  // relative path, content
  };
  const Case cases[] = {
      {"one malformed file among many", {{"ruv/shell/f530.json", "{\"packageName\": \"p\",\n"}}},
      // The first failure takes long to find, the later ones none: on
      // several threads, in the same batch or the next, they are met first.
      {"a slow failure before quick ones",
       {{"ruv/python/f020.json", "{\"packageName\": \"" + std::string(size_t{8} << 20, 'a')},
        {"ruv/python/f021.json", "nul"},
        {"ruv/python/f530.json", "[]"},
        {"ruv/shell/f000.json", "[]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeModules(dir);
    for (const auto& [path, content] : c.bad) dir.WriteFile(path, content);
    const ProcessResult want = summary(dir.path(), "1");
    ASSERT_NE(want.exit_code, 0);
    ASSERT_NE(want.err.find(c.bad.front().first), std::string::npos) << want.err;
    for (const std::string& threads : kThreads) {
      SCOPED_TRACE("RUV_THREADS=" + threads);
      const ProcessResult got = summary(dir.path(), threads);
      EXPECT_EQ(got.exit_code, want.exit_code);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
    }
  }
}

// With a history, the report directory and the history file are read at
// once: the lines, and which failure is reported when both are bad, are
// those of one thread.
TEST(SummaryThreads, HistoryLinesAndFailuresAreTheOneThreadRuns) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> bad;  // relative path, content, written after the report
    std::string want_in_err;
  };
  const Case cases[] = {
      {"a history to compare with", {}, ""},
      {"a malformed history", {{"h.json", "{\"runs\": ["}}, "reading history h.json"},
      {"a malformed history and a malformed class file",
       {{"h.json", "{\"runs\": ["}, {"ruv/shell/f530.json", "[]"}},
       "ruv/shell/f530.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeModules(dir);
    ASSERT_EQ(RunRuv({"report", "-dir", "ruv", "-history", "h.json"}, dir.path()).exit_code, 0);
    // Other failures than in the run the history holds: new ones and fixed.
    for (int i = 0; i < 600; i += 7) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.json", i);
      dir.WriteFile(std::string("ruv/web/") + name,
                    classFile("pkg" + std::to_string(i % 4), "C" + std::to_string(i), i + 1));
    }
    for (const auto& [path, content] : c.bad) dir.WriteFile(path, content);
    const std::vector<std::string> args = {"summary", "-dir", "ruv", "-history", "h.json", "-strict-new"};
    const ProcessResult want = RunRuvOnThreads(args, dir.path(), "1");
    if (c.want_in_err.empty()) {
      ASSERT_EQ(want.exit_code, 1) << want.err;  // new failures
      ASSERT_NE(want.out.find("history against 1 earlier run"), std::string::npos) << want.out;
    } else {
      ASSERT_NE(want.exit_code, 0);
      ASSERT_NE(want.err.find(c.want_in_err), std::string::npos) << want.err;
    }
    for (const std::string& threads : kThreads) {
      SCOPED_TRACE("RUV_THREADS=" + threads);
      const ProcessResult got = RunRuvOnThreads(args, dir.path(), threads);
      EXPECT_EQ(got.exit_code, want.exit_code);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, want.err);
    }
  }
}

}  // namespace
}  // namespace ruv::testing
