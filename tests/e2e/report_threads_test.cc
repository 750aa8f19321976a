// The report command reading its per-class files on several threads: every
// output byte, every console line and every failure as on one thread.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// report -dir ruv in cwd.
ProcessResult report(const fs::path& cwd, const std::string& threads, bool clean = false) {
  std::vector<std::string> args = {"report", "-dir", "ruv"};
  if (clean) args.push_back("-clean");
  return RunRuvOnThreads(args, cwd, threads);
}

std::string classFile(const std::string& package, const std::string& class_name, int serial) {
  return ClassFile(package, class_name)
      .Display("run " + std::to_string(serial))
      .Method({.name = "m", .display = "<m>", .success = serial % 3 != 0})
      .Text();
}

// Three modules of 60 files each; every fifth class key repeats within its
// module, and the modules share some keys with different contents, so which
// record a report index keeps depends on the order of reading.
void writeModules(const TempDir& dir) {
  const char* const modules[] = {"python", "shell", "web"};
  int serial = 0;
  for (const char* module : modules) {
    for (int i = 0; i < 60; ++i, ++serial) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.json", i);
      const int key = i % 5 == 4 ? i - 1 : i;
      dir.WriteFile(std::string("ruv/") + module + "/" + name,
                    classFile("pkg" + std::to_string(key % 4), "C" + std::to_string(key), serial));
    }
  }
}

const std::string kOneThread = "1";
const std::vector<std::string> kThreads = {"2", "4", "7", ""};

TEST(ReportThreads, OutputsAndLinesAreTheOneThreadRunsByteForByte) {
  TempDir one;
  writeModules(one);
  const ProcessResult want = report(one.path(), kOneThread);
  ASSERT_EQ(want.exit_code, 0) << want.err;
  ASSERT_EQ(want.out,
            "ruv report: wrote module 'python-tests' (60 classes)\n"
            "ruv report: wrote module 'shell-tests' (60 classes)\n"
            "ruv report: wrote module 'web' (60 classes)\n"
            "ruv report: viewer resources copied\n");
  const auto want_files = ReadTree(one.path());

  for (const std::string& threads : kThreads) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("RUV_THREADS=" + threads + ", run " + std::to_string(run));
      TempDir many;
      writeModules(many);
      const ProcessResult got = report(many.path(), threads);
      EXPECT_EQ(got.exit_code, 0);
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, "");
      ExpectTree(ReadTree(many.path()), want_files);
    }
  }
}

// The split layout writes its modules on several threads: every file as
// the one-thread run writes it. The methods' durations repeat across the
// modules, so that the slowest methods of all hold ties between modules,
// which fall as in one pass over the modules in order.
TEST(ReportThreads, SplitLayoutIsTheOneThreadRunByteForByte) {
  const auto write = [](const TempDir& dir) {
    const char* const modules[] = {"python", "shell", "web", "api", "db"};
    int serial = 0;
    for (const char* module : modules) {
      for (int i = 0; i < 40; ++i, ++serial) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.json", i);
        dir.WriteFile(std::string("ruv/") + module + "/" + name,
                      ClassFile("pkg" + std::to_string(i % 4), "C" + std::to_string(i))
                          .Method({.name = "m", .success = serial % 3 != 0, .duration_ms = double(i % 7)})
                          .Method({.name = "n", .success = true, .duration_ms = double(serial % 11)})
                          .Text());
      }
    }
  };
  TempDir one;
  write(one);
  const ProcessResult want = RunRuvOnThreads({"report", "-dir", "ruv", "-split"}, one.path(), kOneThread);
  ASSERT_EQ(want.exit_code, 0) << want.err;
  const auto want_files = ReadTree(one.path());
  ASSERT_TRUE(want_files.contains("ruv/split.4.index.0.js"));
  for (const std::string& threads : kThreads) {
    SCOPED_TRACE("RUV_THREADS=" + threads);
    TempDir many;
    write(many);
    const ProcessResult got = RunRuvOnThreads({"report", "-dir", "ruv", "-split"}, many.path(), threads);
    ExpectSameRun(got, many.path(), want, want_files);
  }
}

TEST(ReportThreads, FailureIsTheFirstInReadingOrderAndNothingIsWritten) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> bad;  // relative path, content
    std::string want_err;
  };
  const Case cases[] = {
      {"one malformed file among many",
       {{"ruv/shell/f030.json", "{\"packageName\": \"p\",\n"}},
       "ruv report: reading ruv/shell/f030.json: unexpected EOF\n"},
      // The first failure takes long to find, the later ones none: on
      // several threads they are met first.
      {"a slow failure of an early module before quick ones of later modules",
       {{"ruv/python/f059.json", "{\"packageName\": \"" + std::string(size_t{8} << 20, 'a')},
        {"ruv/shell/f000.json", "nul"},
        {"ruv/web/f000.json", "[]"}},
       "ruv report: reading ruv/python/f059.json: unexpected EOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool clean : {false, true}) {
      for (const std::string& threads : std::vector<std::string>{kOneThread, "2", "4", ""}) {
        SCOPED_TRACE("RUV_THREADS=" + threads + (clean ? " -clean" : ""));
        TempDir dir;
        writeModules(dir);
        dir.WriteFile("ruv/data.jsonp", "earlier\n");
        for (const auto& [path, content] : c.bad) dir.WriteFile(path, content);
        auto want_files = ReadTree(dir.path());
        if (clean) want_files.erase("ruv/data.jsonp");

        const ProcessResult got = report(dir.path(), threads, clean);
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.want_err);
        ExpectTree(ReadTree(dir.path()), want_files);
      }
    }
  }
}

// Seventy modules of thirty files, on 64 threads and with at most 64 open
// files, standard streams included: the modules' directories and the files
// being read stay few, so the run is the one-thread run.
TEST(ReportThreads, ManyModulesNeedFewOpenFiles) {
  TempDir dir;
  for (int m = 0; m < 70; ++m) {
    for (int i = 0; i < 30; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "ruv/m%02d/f%02d.json", m, i);
      dir.WriteFile(name, classFile("pkg" + std::to_string(i % 4), "C" + std::to_string(i), m * 30 + i));
    }
  }
  const ProcessResult want = report(dir.path(), kOneThread);
  ASSERT_EQ(want.exit_code, 0) << want.err;
  const auto want_files = ReadTree(dir.path());

  ::setenv("RUV_THREADS", "64", 1);
  const ProcessResult got =
      RunProgram({"prlimit", "--nofile=64", RuvBinary(), "report", "-dir", "ruv", "-clean"}, dir.path());
  ::unsetenv("RUV_THREADS");
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, "");
  ExpectTree(ReadTree(dir.path()), want_files);
}

}  // namespace
}  // namespace ruv::testing
