// How report -history puts the history file on disk, through the built
// binary: links planted where a temporary file might go, a history that is a
// link, its permission bits, histories that cannot be replaced (which must
// leave the report directory as it was), and the temporary files of runs
// that were killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/background.h"
#include "support/class_file.h"
#include "support/compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// What a tree holds, by path relative to its root: "directory", "link to
// TARGET", or "file " followed by the bytes. Links are not followed.
Tree snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[rel] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[rel] = "directory";
    } else {
      tree[rel] = "file " + ReadPath(it->path());
    }
  }
  return tree;
}

std::string classFile(const std::string& class_name) {
  return ClassFile("p", class_name).Display(class_name).Method({.name = "m", .success = true}).Text();
}

// Whether text is a whole history file of the given number of runs.
::testing::AssertionResult isHistoryOfRuns(const std::string& text, size_t runs) {
  size_t found = 0;
  for (size_t at = text.find("\"digest\""); at != std::string::npos; at = text.find("\"digest\"", at + 1)) ++found;
  if (text.starts_with(R"({"version": 1, "runs": [)") && text.ends_with("\n]}\n") && found == runs) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not a whole history of " << runs << " runs: " << text;
}

// The names in dir that a run's temporary file for name takes.
std::vector<std::string> temporaries(const fs::path& dir, const std::string& name) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string entry = e.path().filename().string();
    if (entry.starts_with("." + name + ".tmp-")) found.push_back(entry);
  }
  return found;
}

fs::perms permsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override { tmp_.WriteFile("ruv/python/a.json", classFile("A")); }

  ProcessResult report(const std::string& history) const {
    return RunRuv({"report", "-history", history}, tmp_.path());
  }

  TempDir tmp_;
};

// Whoever may write to the history's directory may plant links there under
// every name a temporary file could be given: none is followed, and the
// history ends up a file of its own.
TEST_F(HistoryFile, PlantedLinksAreNeverFollowed) {
  const fs::path victim = tmp_.path() / "victim";
  tmp_.WriteFile("victim", "precious data");
  std::vector<std::string> planted = {"h.json.tmp",  ".h.json.tmp",        "h.json.new",         "h.json~",
                                      ".h.json.swp", ".h.json.tmp-000000", ".h.json.tmp-aaaaaa", "h.json.tmp.0"};
  // The names of the process ids the next runs will be given, and many more.
  int last_pid = 0;
  std::ifstream("/proc/sys/kernel/ns_last_pid") >> last_pid;
  for (int pid = last_pid + 1; pid <= last_pid + 4000; ++pid) planted.push_back("h.json.tmp." + std::to_string(pid));
  for (const std::string& name : planted) fs::create_symlink(victim, tmp_.path() / name);

  for (size_t run = 1; run <= 2; ++run) {  // a new history, then one replaced
    SCOPED_TRACE(run);
    const ProcessResult r = report("h.json");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tmp_.ReadFile("victim"), "precious data");
    EXPECT_FALSE(fs::is_symlink(tmp_.path() / "h.json"));
    EXPECT_TRUE(isHistoryOfRuns(tmp_.ReadFile("h.json"), run));
  }
  for (const std::string& name : planted) {
    ASSERT_TRUE(fs::is_symlink(tmp_.path() / name)) << name;
    EXPECT_EQ(fs::read_symlink(tmp_.path() / name), victim) << name;
  }
}

// A history that is a link, into a cache directory say, is written where the
// links lead; the links stay as they are, and nothing is left beside.
TEST_F(HistoryFile, LinkedHistoryIsWrittenThrough) {
  struct Link {
    std::string path;
    std::string target;
  };
  struct Case {
    std::string name;
    std::vector<Link> links;  // made in order
    std::string file;         // where they lead
  };
  const std::string absolute = tmp_.Path("cache/h.json");
  const Case cases[] = {
      {"relative", {{"h.json", "cache/h.json"}}, "cache/h.json"},
      {"absolute", {{"h.json", absolute}}, "cache/h.json"},
      // Each link relative to its own directory; "links/up" is a link to a
      // directory elsewhere, so that ".." after it leads out of where it leads.
      {"a chain across directories",
       {{"links/next", "up/../cache/h.json"}, {"links/up", "../deep/er"}, {"h.json", "links/next"}},
       "deep/cache/h.json"},
      {"in a directory of its own", {{"hist/h.json", "../cache/h.json"}}, "cache/h.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    tmp.WriteFile("ruv/python/a.json", classFile("A"));
    fs::create_directories(tmp.path() / "cache");
    fs::create_directories(tmp.path() / "deep/er");
    fs::create_directories(tmp.path() / "deep/cache");
    for (const Link& link : c.links) {
      fs::create_directories((tmp.path() / link.path).parent_path());
      fs::create_symlink(link.target == absolute ? tmp.Path("cache/h.json") : link.target, tmp.path() / link.path);
    }
    const std::string history = c.links.back().path;
    for (size_t run = 1; run <= 2; ++run) {  // the file made, then replaced
      SCOPED_TRACE(run);
      const Tree before = snapshot(tmp.path());
      const ProcessResult r = RunRuv({"report", "-history", history}, tmp.path());
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(isHistoryOfRuns(tmp.ReadFile(c.file), run));
      // Nothing changed but the report directory and the file the links lead to.
      Tree after = snapshot(tmp.path());
      std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("ruv"); });
      Tree want = before;
      std::erase_if(want, [](const auto& entry) { return entry.first.starts_with("ruv"); });
      want[c.file] = after[c.file];
      ExpectTree(after, want);
    }
  }
}

// The new file keeps the permission bits of the one it replaces; a new
// history gets 0666 less the umask.
TEST_F(HistoryFile, PermissionBitsAreKept) {
  struct Case {
    std::string name;
    fs::perms earlier;  // the history's bits before the run; none: no history yet
    std::string umask;
    fs::perms want;
  };
  using p = fs::perms;
  const Case cases[] = {
      {"private", p::owner_read | p::owner_write, "022", p::owner_read | p::owner_write},
      {"group may read", p::owner_read | p::owner_write | p::group_read, "022",
       p::owner_read | p::owner_write | p::group_read},
      {"everyone may write",
       p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read | p::others_write, "077",
       p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read | p::others_write},
      {"new, umask 022", p::none, "022", p::owner_read | p::owner_write | p::group_read | p::others_read},
      {"new, umask 077", p::none, "077", p::owner_read | p::owner_write},
      {"new, umask 002", p::none, "002",
       p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tmp_.path() / "h.json");
    if (c.earlier != p::none) {
      ASSERT_EQ(report("h.json").exit_code, 0);
      fs::permissions(tmp_.path() / "h.json", c.earlier);
    }
    const ProcessResult r = RunProgram(
        {"sh", "-c", "umask " + c.umask + " && exec \"$0\" report -history h.json", RuvBinary()}, tmp_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(permsOf(tmp_.path() / "h.json"), c.want);
    EXPECT_TRUE(isHistoryOfRuns(tmp_.ReadFile("h.json"), c.earlier != p::none ? 2 : 1));
  }
}

// A history that cannot be replaced fails the report before anything is
// written or cleaned: the report and its history still describe the same
// runs. Cases marked unprivileged run as the user nobody when the tests run
// as root, so that the permission bits apply.
TEST_F(HistoryFile, HistoryThatCannotBeReplacedLeavesEverythingAsItWas) {
  struct Case {
    std::string name;
    std::string history;
    std::function<bool(const fs::path&)> restrict;  // false: cannot be set up here
    std::function<void(const fs::path&)> lift;
    bool unprivileged;
    std::string err;
  };
  using p = fs::perms;
  const auto chmod = [](const std::string& path, p perms) {
    return [=](const fs::path& root) {
      fs::permissions(root / path, perms);
      return true;
    };
  };
  const auto chattr = [](const std::string& flag, const std::string& path) {
    return [=](const fs::path& root) { return RunProgram({"chattr", flag, (root / path).string()}).exit_code == 0; };
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"file without write bits", "h.json", chmod("h.json", p::owner_read | p::group_read | p::others_read), nothing,
       false, "ruv report: writing history h.json: replace h.json: permission denied\n"},
      {"file without any bits", "h.json", chmod("h.json", p::none), nothing, false,
       "ruv report: writing history h.json: replace h.json: permission denied\n"},
      {"link to a file without write bits", "link.json", chmod("cache/h.json", p::owner_read), nothing, false,
       "ruv report: writing history link.json: replace cache/h.json: permission denied\n"},
      // In a directory where anyone may make and rename files.
      {"file of another user", "hist/h.json", chmod("hist/h.json", p::owner_read | p::owner_write | p::others_read),
       nothing, true, "ruv report: writing history hist/h.json: replace hist/h.json: permission denied\n"},
      {"directory without write permission", "hist/h.json",
       chmod("hist", p::owner_read | p::owner_exec | p::others_read | p::others_exec),
       [](const fs::path& root) { fs::permissions(root / "hist", p::all); }, true,
       "ruv report: writing history hist/h.json: creating hist/.h.json.tmp-XXXXXX: permission denied\n"},
      {"another user's file in a sticky directory", "sticky/h.json", chmod("sticky", p::all | p::sticky_bit),
       [](const fs::path& root) { fs::permissions(root / "sticky", p::all); }, true,
       "ruv report: writing history sticky/h.json: replace sticky/h.json: operation not permitted\n"},
      {"immutable file", "h.json", chattr("+i", "h.json"),
       [](const fs::path& root) {
         RunProgram({"chattr", "-i", (root / "h.json").string()});
       },
       false, "ruv report: writing history h.json: replace h.json: operation not permitted\n"},
      {"append-only file", "h.json", chattr("+a", "h.json"),
       [](const fs::path& root) {
         RunProgram({"chattr", "-a", (root / "h.json").string()});
       },
       false, "ruv report: writing history h.json: replace h.json: operation not permitted\n"},
  };
  for (const Case& c : cases) {
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(c.name + (clean ? ", with -clean" : ""));
      if (c.unprivileged && !CanRunUnprivileged()) {
        ADD_FAILURE() << "needs setpriv to drop root";
        continue;
      }
      TempDir tmp;
      fs::permissions(tmp.path(), p::all & ~p::group_write & ~p::others_write);
      tmp.WriteFile("ruv/python/a.json", classFile("A"));
      ASSERT_EQ(RunRuv({"report", "-history", "first.json"}, tmp.path()).exit_code, 0);
      const std::string history = tmp.ReadFile("first.json");
      for (const char* path : {"h.json", "cache/h.json", "hist/h.json", "sticky/h.json"}) tmp.WriteFile(path, history);
      fs::create_symlink("cache/h.json", tmp.path() / "link.json");
      // The report directory and all in it are open to everyone, so that
      // only the history stands in the way.
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(tmp.path() / "ruv")) {
        fs::permissions(e.path(),
                        e.is_directory() ? p::all : p::all & ~p::owner_exec & ~p::group_exec & ~p::others_exec);
      }
      fs::permissions(tmp.path() / "ruv", p::all);
      for (const char* dir : {"hist", "sticky"}) fs::permissions(tmp.path() / dir, p::all);
      for (const char* path : {"hist/h.json", "sticky/h.json"}) {
        fs::permissions(tmp.path() / path, p::owner_read | p::owner_write | p::group_read | p::group_write |
                                               p::others_read | p::others_write);
      }
      const Tree before = snapshot(tmp.path());
      if (!c.restrict(tmp.path())) {
        std::cout << "[  SKIPPED ] " << c.name << ": cannot be set up here\n";
        continue;
      }
      std::vector<std::string> args = {"report"};
      if (clean) args.push_back("-clean");
      args.insert(args.end(), {"-history", c.history});
      const ProcessResult r = c.unprivileged ? RunRuvUnprivileged(args, tmp.path()) : RunRuv(args, tmp.path());
      c.lift(tmp.path());
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      std::string err = r.err;
      if (const size_t at = err.find(".tmp-"); at != std::string::npos && err.size() >= at + 11) {
        err.replace(at + 5, 6, "XXXXXX");
      }
      EXPECT_EQ(err, c.err);
      ExpectTree(snapshot(tmp.path()), before);
    }
  }
}

// A run of the built binary left going on its own, its output thrown away.
class Running : public BackgroundProcess {
 public:
  explicit Running(std::vector<std::string> args) : BackgroundProcess(withBinary(std::move(args)), ".") {}

 private:
  static std::vector<std::string> withBinary(std::vector<std::string> args) {
    args.insert(args.begin(), RuvBinary());
    return args;
  }
};

// Whether a run holds the lock on the file at path.
bool isHeld(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Waits for run to make and lock a temporary file for name in dir other
// than those given, and returns its name; "" when the run ends or 30
// seconds pass first. A run stopped between making the file and locking it
// would leave one that any run may take for a leftover.
std::string awaitTemporary(Running& run, const fs::path& dir, const std::string& name,
                           const std::vector<std::string>& known) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && !run.Ended()) {
    for (const std::string& found : temporaries(dir, name)) {
      if (std::find(known.begin(), known.end(), found) == known.end() && isHeld(dir / found)) return found;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return "";
}

// A run killed while it replaces the history leaves its temporary file; the
// next run removes it, but not the one a live run still holds.
TEST_F(HistoryFile, NextRunRemovesWhatAKilledRunLeft) {
  // Enough classes that a run holds its temporary file for a while.
  const fs::path big = tmp_.path() / "big";
  for (int i = 0; i < 3000; ++i) {
    ClassFile file("p", "C" + std::to_string(i));
    for (int m = 0; m < 20; ++m) {
      file.Method({.name = "m" + std::to_string(m), .success = (i + m) % 7 != 0, .duration_ms = 60.0 + m});
    }
    WritePath(big / "python" / ("C" + std::to_string(i) + ".json"), file.Text());
  }
  const std::string history = tmp_.Path("h.json");
  ASSERT_EQ(RunRuv({"report", "-dir", big.string(), "-history", history}).exit_code, 0);
  // Earlier versions named theirs so and held no lock: whether one is still
  // being written cannot be told, so it is left.
  tmp_.WriteFile("h.json.tmp.4242", "{\"version\": 1, \"runs\": [");

  std::string killed;
  {
    Running run({"report", "-dir", big.string(), "-history", history});
    killed = awaitTemporary(run, tmp_.path(), "h.json", {});
    ASSERT_NE(killed, "") << "the run made no temporary file";
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(), -1);
  }
  EXPECT_EQ(temporaries(tmp_.path(), "h.json"), std::vector<std::string>{killed});

  // A live run, stopped, holds its own while another run goes through.
  Running live({"report", "-dir", big.string(), "-history", history});
  const std::string held = awaitTemporary(live, tmp_.path(), "h.json", {killed});
  ASSERT_NE(held, "") << "the live run made no temporary file";
  live.Signal(SIGSTOP);
  const ProcessResult r = report(history);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(temporaries(tmp_.path(), "h.json"), std::vector<std::string>{held});
  live.Signal(SIGCONT);
  EXPECT_EQ(live.Wait(), 0);

  EXPECT_EQ(temporaries(tmp_.path(), "h.json"), std::vector<std::string>{});
  EXPECT_TRUE(tmp_.Exists("h.json.tmp.4242"));
  // The live run read the history before the other replaced it, and renamed
  // its own over it last.
  EXPECT_TRUE(isHistoryOfRuns(tmp_.ReadFile("h.json"), 2));
}

}  // namespace
}  // namespace ruv::testing
