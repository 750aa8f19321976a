// The convert command when a log's output path leads to the log itself: the
// log fails with its own line and stays as it was, -clean included.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// The event log that a.events and b.events both start with. It is also what a.json must read back
// as, since that name leads to a.events.
constexpr std::string_view kLog = "METHOD|ok\nPASSED|\n";
// The log's name without .events becomes className and displayName. The method has no text after
// its name, so its displayName repeats the name; setupData and labels are left out as the log has
// neither.
constexpr std::string_view kOkJson = R"json({
  "packageName": "shell-tests",
  "className": "b",
  "displayName": "b",
  "methods": [
    {
      "methodName": "ok",
      "displayName": "ok",
      "success": true
    }
  ]
}
)json";

TEST(ConvertSameFile, OutputLeadingToItsOwnLogFailsThatLogAndKeepsIt) {
  struct Case {
    std::string name;
    // Runs after a.events is written, because a hard link can only be made to an existing file.
    void (*link)(const fs::path& dir);  // makes logs/a.json lead to logs/a.events
  };
  // The first link holds a relative target, resolved from logs, and the second an absolute one. A
  // hard link has no target to read: only the file's identity tells that both names are one file.
  const Case cases[] = {
      {"symbolic link", [](const fs::path& d) { fs::create_symlink("a.events", d / "a.json"); }},
      {"link through another directory",
       [](const fs::path& d) { fs::create_symlink(fs::absolute(d / "a.events"), d / "a.json"); }},
      {"hard link", [](const fs::path& d) { fs::create_hard_link(d / "a.events", d / "a.json"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(clean ? "-clean" : "no -clean");
      TempDir dir;
      dir.WriteFile("logs/a.events", std::string(kLog));
      dir.WriteFile("logs/b.events", std::string(kLog));
      c.link(dir.path() / "logs");

      std::vector<std::string> args = {"convert"};
      if (clean) args.push_back("-clean");
      args.push_back("logs");
      const ProcessResult run = RunRuv(args, dir.path());

      // One log of two failed and -strict is not set, so the run still succeeds.
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "ruv convert: logs/a.json is the event log logs/a.events itself; the log is kept\n");
      EXPECT_EQ(run.out, "ruv convert: b.events -> b.json\n");
      EXPECT_EQ(dir.ReadFile("logs/a.events"), kLog);
      EXPECT_EQ(dir.ReadFile("logs/a.json"), kLog);
      EXPECT_EQ(dir.ReadFile("logs/b.json"), kOkJson);
      EXPECT_EQ(dir.Exists("logs/b.events"), !clean);

      // After a -clean run b.events is gone and a.events is the only log; otherwise one of two
      // fails. The exit code is 1 either way.
      const ProcessResult strict = RunRuv({"convert", "-strict", "logs"}, dir.path());
      EXPECT_EQ(strict.exit_code, 1);
      EXPECT_EQ(dir.ReadFile("logs/a.events"), kLog);
    }
  }
}

TEST(ConvertSameFile, OnlyLinkedLogFailsAsNoneConverted) {
  TempDir dir;
  dir.WriteFile("logs/a.events", std::string(kLog));
  fs::create_symlink("a.events", dir.path() / "logs/a.json");
  const ProcessResult run = RunRuv({"convert", "-clean", "logs"}, dir.path());
  // Even without -strict a run that converts nothing ends with 1.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "ruv convert: logs/a.json is the event log logs/a.events itself; the log is kept\n"
            "ruv convert: 1 .events file(s) found, none converted\n");
  EXPECT_EQ(dir.ReadFile("logs/a.events"), kLog);
}

}  // namespace
}  // namespace ruv::testing
