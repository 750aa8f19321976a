// The import command's staging directory when a run is killed: the next
// import on the module removes what the killed run left, and never the
// staging directory of an import still running beside it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// A `ruv import` started in the background, its output in files beside
// the input; killed by its pid when the test ends without waiting for it.
class ImportProcess {
 public:
  ImportProcess(std::vector<std::string> args, const fs::path& cwd, const std::string& tag)
      : out_path_(cwd / (tag + ".out")), err_path_(cwd / (tag + ".err")) {
    args.insert(args.begin(), {RuvBinary(), "import"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~ImportProcess() {
    if (pid_ > 0) Kill();
  }
  ImportProcess(const ImportProcess&) = delete;
  ImportProcess& operator=(const ImportProcess&) = delete;

  // Kills the process with SIGKILL and waits for it: whether the signal
  // ended it.
  bool Kill() {
    ::kill(pid_, SIGKILL);
    const int status = wait();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  // Waits for the process to end: its exit code, -1 when a signal ended it.
  int Wait() {
    const int status = wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return ReadPath(out_path_); }
  std::string Err() const { return ReadPath(err_path_); }

 private:
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  fs::path out_path_, err_path_;
  pid_t pid_ = -1;
};

// The staging directories in dir, by name.
std::vector<std::string> stagingDirs(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".import-") && entry.is_directory()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits at most ten seconds for done to hold.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Test cases of class p.Big with a line of output each, about bytes long.
std::string bigTestCases(size_t bytes) {
  std::string xml;
  for (int i = 0; xml.size() < bytes; ++i) {
    xml += "<testcase classname=\"p.Big\" name=\"t" + std::to_string(i) + "\"><system-out>" + std::string(200, 'o') +
           "</system-out></testcase>\n";
  }
  return xml;
}

// A named pipe that an import reads, held open for writing by the test, so
// that the import waits mid-way in its file for as long as the test likes.
class Feed {
 public:
  explicit Feed(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
    // Read and write: opening never waits for a reader, and a write never
    // fails for want of one.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path.string());
  }
  ~Feed() { Close(); }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // Writes all of text, waiting while the pipe is full.
  void Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "write to the pipe: " << errno;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

constexpr std::string_view kPassing = R"(<testsuite name="s"><testcase classname="p.C" name="t"/></testsuite>)";

TEST(ImportStaging, AKilledRunsLeftoverGoesWithTheNextImportAndALiveRunsStays) {
  TempDir tmp;
  tmp.WriteFile("ok.xml", std::string(kPassing));
  const fs::path module = tmp.path() / "ruv/junit";
  // More than the pipe holds, so that the import has read and spooled part
  // of its file when it is killed.
  const std::string head = "<testsuite name=\"s\">\n" + bigTestCases(4 << 20);

  // A run still reading its file.
  Feed feed(tmp.path() / "live.xml");
  ImportProcess live({"live.xml"}, tmp.path(), "live");
  feed.Write(head);
  ASSERT_TRUE(eventually([&] { return fs::exists(module) && stagingDirs(module).size() == 1; }));
  const std::vector<std::string> live_dir = stagingDirs(module);

  // A second run beside it, killed mid-way in its file.
  {
    Feed killed_feed(tmp.path() / "killed.xml");
    ImportProcess killed({"killed.xml"}, tmp.path(), "killed");
    killed_feed.Write(head);
    ASSERT_TRUE(eventually([&] { return stagingDirs(module).size() == 2; }));
    ASSERT_TRUE(killed.Kill());
  }
  std::vector<std::string> leftover = stagingDirs(module);
  std::erase(leftover, live_dir[0]);
  ASSERT_EQ(leftover.size(), 1u);
  EXPECT_GT(fs::file_size(module / leftover[0] / "spool"), 0u);

  // A third run removes the killed run's leftover and leaves the live one's.
  ProcessResult r = RunRuv({"import", "ok.xml"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ruv import: ok.xml -> 1 classes\n");
  EXPECT_EQ(stagingDirs(module), live_dir);

  // The live run ends as if alone, and takes its staging directory along.
  feed.Write("</testsuite>\n");
  feed.Close();
  EXPECT_EQ(live.Wait(), 0) << live.Err();
  EXPECT_EQ(live.Out(), "ruv import: live.xml -> 1 classes\n");
  EXPECT_EQ(live.Err(), "");
  EXPECT_EQ(stagingDirs(module), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(module / "p.Big.json"));
  EXPECT_TRUE(fs::exists(module / "p.C.json"));
}

}  // namespace
}  // namespace ruv::testing
