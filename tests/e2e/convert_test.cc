// The convert command through the built binary: console lines, exit codes
// and every file it writes or leaves, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// This log holds the cases the JSON below has to settle: a method name used twice, a method
// without a display name, STDERR lines on both sides of a FAILED line, and a skipped method.
constexpr std::string_view kLoginLog =
    "SETUP|browser|firefox\n"
    "METHOD|login_ok|User can log in\n"
    "GIVEN|a registered user\n"
    "WHEN|the user logs in\n"
    "THEN|the dashboard is shown\n"
    "PASSED|\n"
    "METHOD|login_bad|Wrong password is rejected\n"
    "GIVEN|a registered user\n"
    "STDERR|warning: slow response\n"
    "FAILED|expected an error banner\n"
    "STDERR|at step 3\n"
    "METHOD|login_ok\n"
    "SKIPPED|\n";

// The second login_ok becomes "login_ok (2)", while its missing display name falls back to the
// name without the suffix. Being skipped it has no success key, and having no steps it has no
// labels key. STDERR and FAILED texts are joined in log order; the \n between them is a JSON
// escape of two characters, since a raw string leaves it alone. The json delimiter is needed
// because the text contains a parenthesis followed by a quote, which would end a plain raw string.
constexpr std::string_view kLoginJson = R"json({
  "packageName": "shell-tests",
  "className": "LoginTests",
  "displayName": "LoginTests",
  "setupData": {
    "browser": "firefox"
  },
  "methods": [
    {
      "methodName": "login_ok",
      "displayName": "User can log in",
      "success": true,
      "labels": [
        {
          "type": "GIVEN",
          "text": "a registered user"
        },
        {
          "type": "WHEN",
          "text": "the user logs in"
        },
        {
          "type": "THEN",
          "text": "the dashboard is shown"
        }
      ]
    },
    {
      "methodName": "login_bad",
      "displayName": "Wrong password is rejected",
      "success": false,
      "exceptionText": "warning: slow response\nexpected an error banner\nat step 3",
      "labels": [
        {
          "type": "GIVEN",
          "text": "a registered user"
        }
      ]
    },
    {
      "methodName": "login_ok (2)",
      "displayName": "login_ok"
    }
  ]
}
)json";

// The class name comes from the log's file name, so this text fits only a log called ok.events.
// With no SETUP line and no steps, the setupData and labels keys are absent.
constexpr std::string_view kPassedJson = R"({
  "packageName": "shell-tests",
  "className": "ok",
  "displayName": "ok",
  "methods": [
    {
      "methodName": "m",
      "displayName": "m",
      "success": true
    }
  ]
}
)";

// A log whose second line is one byte over the line limit.
std::string tooLongLog() { return "METHOD|m\n" + std::string(65536, 'x') + "\n"; }

// Each test gets its own fixture object and so its own directory. The binary runs with that
// directory as its working directory, which lets the expected messages use short relative paths
// such as logs/b.events.
class Convert : public ::testing::Test {
 protected:
  TempDir tmp_;
};

// Without -clean the log survives the first run, so the second one converts it again over the
// existing output.
TEST_F(Convert, WorkedExampleIsWrittenByteForByte) {
  tmp_.WriteFile("logs/LoginTests.events", std::string(kLoginLog));
  ProcessResult r = RunRuv({"convert", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: LoginTests.events -> LoginTests.json\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tmp_.ReadFile("logs/LoginTests.json"), kLoginJson);
  EXPECT_TRUE(tmp_.Exists("logs/LoginTests.events"));

  // Running again gives the same bytes.
  r = RunRuv({"convert", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tmp_.ReadFile("logs/LoginTests.json"), kLoginJson);
}

// The extension is matched by exact case, which leaves A.EVENTS out, and a directory is passed
// over whatever its name. A link to a regular file counts as a log and gives its own name, not its
// target's, to the output.
TEST_F(Convert, TakesEntriesByNameAndListingKind) {
  tmp_.WriteFile("logs/b.events", "METHOD|m\nPASSED\n");  // a bare PASSED has no bar: no outcome
  tmp_.WriteFile("logs/A.EVENTS", "METHOD|m\n");
  tmp_.WriteFile("logs/.events", "");
  tmp_.WriteFile("logs/target.txt", "METHOD|m\nPASSED|\n");
  fs::create_directories(tmp_.path() / "logs/dir.events");
  // A relative link is resolved from the directory that holds it, so this one leads to
  // logs/target.txt.
  fs::create_symlink("target.txt", tmp_.path() / "logs/ok.events");

  ProcessResult r = RunRuv({"convert", "./logs/"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "ruv convert: .events -> .json\n"
            "ruv convert: b.events -> b.json\n"
            "ruv convert: ok.events -> ok.json\n");
  EXPECT_EQ(r.err, "");
  // A log named just .events has an empty class name, and one without methods gives null and not
  // an empty array.
  EXPECT_EQ(tmp_.ReadFile("logs/.json"),
            "{\n  \"packageName\": \"shell-tests\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n"
            "  \"methods\": null\n}\n");
  EXPECT_EQ(tmp_.ReadFile("logs/ok.json"), kPassedJson);
  EXPECT_FALSE(tmp_.Exists("logs/A.json"));
  EXPECT_FALSE(tmp_.Exists("logs/dir.json"));
}

// The single entry is a directory, so no log is found. That is not a failure, even with -strict.
TEST_F(Convert, NothingToConvert) {
  fs::create_directories(tmp_.path() / "logs/only.events");
  for (const auto& args : {std::vector<std::string>{"convert", "logs"}, {"convert", "-strict", "-clean", "logs"}}) {
    ProcessResult r = RunRuv(args, tmp_.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "ruv convert: no .events files found\n");
    EXPECT_EQ(r.err, "");
  }
}

// One log in the middle fails and its neighbours still convert, so the exit code is 0 until
// -strict asks for more. The second positional argument, "ignored", has no effect.
TEST_F(Convert, OneFailureOfThreeFailsOnlyWithStrict) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("logs/b.events", tooLongLog());
  tmp_.WriteFile("logs/c.events", "METHOD|m\nPASSED|\n");
  const std::string failure = "ruv convert: logs/b.events: scan logs/b.events: ";

  ProcessResult r = RunRuv({"convert", "logs", "ignored"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: a.events -> a.json\nruv convert: c.events -> c.json\n");
  EXPECT_TRUE(r.err.starts_with(failure)) << r.err;
  // Without -strict the failed log's own line is all there is on stderr; the count of failures is
  // added by the run below.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

  r = RunRuv({"convert", "-strict", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with(failure)) << r.err;
  // Nothing was deleted by the first run, so this one again finds three logs.
  EXPECT_TRUE(r.err.ends_with("\nruv convert: 1 of 3 .events file(s) failed\n")) << r.err;

  // Flags after the directory are positional: -strict stays unset.
  r = RunRuv({"convert", "logs", "-strict"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Convert, CleanDeletesOnlyConvertedLogs) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("logs/b.events", tooLongLog());
  tmp_.WriteFile("logs/keep.txt", "x");
  ProcessResult r = RunRuv({"convert", "-clean", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: a.events -> a.json\n");
  EXPECT_FALSE(tmp_.Exists("logs/a.events"));
  EXPECT_TRUE(tmp_.Exists("logs/a.json"));
  EXPECT_EQ(tmp_.ReadFile("logs/b.events"), tooLongLog());
  EXPECT_FALSE(tmp_.Exists("logs/b.json"));
  EXPECT_TRUE(tmp_.Exists("logs/keep.txt"));

  // The second run finds only the log that failed.
  r = RunRuv({"convert", "-clean", "logs"}, tmp_.path());
  // With b.events as the only log left, nothing converts, and that alone gives exit code 1 without
  // -strict.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with("ruv convert: 1 .events file(s) found, none converted\n")) << r.err;
}

// When no log converts, -strict makes no difference: both runs end with the same "none converted"
// line and exit code 1. The failure of a.events is reported before that of b.events.
TEST_F(Convert, EveryLogFailing) {
  tmp_.WriteFile("logs/a.events", tooLongLog());
  tmp_.WriteFile("logs/b.events", tooLongLog());
  for (const auto& args : {std::vector<std::string>{"convert", "logs"}, {"convert", "-strict", "logs"}}) {
    ProcessResult r = RunRuv(args, tmp_.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ruv convert: logs/a.events: scan logs/a.events: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nruv convert: 2 .events file(s) found, none converted\n")) << r.err;
  }
}

// The message repeats the directory as it was typed, so the leading ./ is kept.
TEST_F(Convert, UnreadableDirectory) {
  tmp_.WriteFile("file", "");
  struct Case {
    std::string dir;
    std::string err;
  };
  const Case cases[] = {
      {"missing", "ruv convert: reading missing: open missing: no such file or directory\n"},
      {"./file", "ruv convert: reading ./file: open ./file: not a directory\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunRuv({"convert", c.dir}, tmp_.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A link planted at an output's name is not written through: the log stays,
// and so do the link and the file it leads to.
TEST_F(Convert, OutputThatIsALinkKeepsTheLogAndTheLinksTarget) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("logs/b.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("mine.txt", "keep");
  // The target is written relative to logs, where the link lives, and so points to mine.txt one
  // level up.
  fs::create_symlink("../mine.txt", tmp_.path() / "logs/a.json");
  ProcessResult r = RunRuv({"convert", "-clean", "logs"}, tmp_.path());
  // The other log did convert, so the refused one does not change the exit code.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: b.events -> b.json\n");
  EXPECT_EQ(r.err,
            "ruv convert: creating logs/a.json: open logs/a.json: a symbolic link, which is not written through\n");
  EXPECT_TRUE(tmp_.Exists("logs/a.events"));
  // symlink_status looks at the link itself; status would follow it and report on mine.txt.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp_.path() / "logs/a.json")));
  EXPECT_EQ(tmp_.ReadFile("mine.txt"), "keep");
}

// Permission cases run the binary as an unprivileged user.
class ConvertPermissions : public Convert {
 protected:
  void SetUp() override {
    // Root is not held back by file modes, so without a way to drop it these cases could not fail
    // as expected. A skip in SetUp also keeps the test body from running.
    if (!CanRunUnprivileged()) GTEST_SKIP() << "needs setpriv to drop root";
    // This leaves mode 0755: the unprivileged user can enter and read the directory but cannot
    // write in it.
    fs::permissions(tmp_.path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  }
};

// Removing a file needs write permission on its directory, not on the file. logs is open to
// everyone here, so a.events could be deleted, and its presence at the end shows that -clean
// spared a log that was not converted.
TEST_F(ConvertPermissions, UnopenableLogNamesItsPathThreeTimes) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\n");
  tmp_.WriteFile("logs/b.events", "METHOD|m\n");
  fs::permissions(tmp_.path() / "logs", fs::perms::all);
  fs::permissions(tmp_.path() / "logs/a.events", fs::perms::none);
  fs::permissions(tmp_.path() / "logs/b.events", fs::perms::all);
  ProcessResult r = RunRuvUnprivileged({"convert", "-clean", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: b.events -> b.json\n");
  EXPECT_EQ(r.err, "ruv convert: logs/a.events: open logs/a.events: open logs/a.events: permission denied\n");
  EXPECT_TRUE(tmp_.Exists("logs/a.events"));
}

// The directory would allow the old output to be replaced, yet the read-only file stops the
// conversion because it is opened for writing in place. As the only log failed, the last line says
// "none converted" even with -strict.
TEST_F(ConvertPermissions, ReadOnlyOutputFailsAtCreating) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\n");
  tmp_.WriteFile("logs/a.json", "old");
  fs::permissions(tmp_.path() / "logs", fs::perms::all);
  fs::permissions(tmp_.path() / "logs/a.events", fs::perms::all);
  fs::permissions(tmp_.path() / "logs/a.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ProcessResult r = RunRuvUnprivileged({"convert", "-clean", "-strict", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "ruv convert: creating logs/a.json: open logs/a.json: permission denied\n"
            "ruv convert: 1 .events file(s) found, none converted\n");
  EXPECT_EQ(tmp_.ReadFile("logs/a.json"), "old");
  EXPECT_TRUE(tmp_.Exists("logs/a.events"));
}

TEST_F(ConvertPermissions, RemovalFailureEndsWithOne) {
  tmp_.WriteFile("logs/ok.events", "METHOD|m\nPASSED|\n");
  // The output has to exist beforehand, since the directory's final mode would not let the binary
  // create it.
  tmp_.WriteFile("logs/ok.json", "");
  fs::permissions(tmp_.path() / "logs/ok.events", fs::perms::all);
  fs::permissions(tmp_.path() / "logs/ok.json", fs::perms::all);
  // The directory may be read but not changed: the existing output can be
  // rewritten, the log cannot be removed.
  fs::permissions(tmp_.path() / "logs", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  ProcessResult r = RunRuvUnprivileged({"convert", "-clean", "logs"}, tmp_.path());
  // The conversion itself succeeds and is reported on stdout. The log that could not be removed is
  // what makes the exit code 1, without -strict.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "ruv convert: ok.events -> ok.json\n");
  EXPECT_EQ(r.err,
            "ruv convert: removing logs/ok.events: remove logs/ok.events: permission denied\n"
            "ruv convert: 1 .events file(s) could not be removed\n");
  EXPECT_EQ(tmp_.ReadFile("logs/ok.json"), kPassedJson);
  EXPECT_TRUE(tmp_.Exists("logs/ok.events"));
}

}  // namespace
}  // namespace ruv::testing
