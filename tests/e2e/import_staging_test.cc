// The import command's staging directory when a run is killed: the next
// import on the module removes what the killed run left, and never the
// staging directory of an import still running beside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "support/background.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// A `ruv import` started in the background, its output in files beside
// the input; killed by its pid when the test ends without waiting for it.
class ImportProcess : public BackgroundProcess {
 public:
  ImportProcess(std::vector<std::string> args, const fs::path& cwd, const std::string& tag)
      : BackgroundProcess(withCommand(std::move(args)), cwd, cwd / (tag + ".out"), cwd / (tag + ".err")) {}

 private:
  static std::vector<std::string> withCommand(std::vector<std::string> args) {
    args.insert(args.begin(), {RuvBinary(), "import"});
    return args;
  }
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
