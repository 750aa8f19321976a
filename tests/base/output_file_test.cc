/*
 * Runs writeToFile and writeToFileAt on real files in a temporary directory and checks what is
 * left on disk as well as the error returned. The content comes from a producer, a callback that
 * writes to the ByteSink it is given. Failures fall into two groups: when the target cannot be
 * opened the message starts with "creating" and whatever stood there stays, while a producer that
 * fails gives "writing" and leaves no file at all. Several tests set a flag inside the producer to
 * prove that it was never called.
 */
#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::base {
namespace {

namespace fs = std::filesystem;

class WriteToFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return tmp_.Path(name); }
  static std::string read(const std::string& p) { return testing::ReadPath(p); }
  static void write(const std::string& p, const std::string& content) { testing::WritePath(p, content); }

  // GoogleTest builds a new fixture for each test, so every test gets a directory of its own and
  // names such as a.json can be reused freely.
  testing::TempDir tmp_;
};

ContentProducer writes(std::string text) {
  // The text is captured by copy because the producer runs after this function has returned and
  // its parameter is gone.
  return [text](ByteSink& out) { return out.Write(text); };
}

TEST_F(WriteToFile, ReplacesLongerFileCompletely) {
  // The old text must be the longer one: written over without truncation, it would read "newuch
  // longer old content".
  write(path("a.json"), "a much longer old content");
  ASSERT_TRUE(writeToFile(path("a.json"), writes("new")));
  EXPECT_EQ(read(path("a.json")), "new");
}

TEST_F(WriteToFile, NewFileGetsModeFromUmask) {
  // The mask applies when the file is created and belongs to the whole process, so the old one is
  // put back right after the write. Under 022, a mode of 0666 comes out as 0644.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(writeToFile(path("a.json"), writes("")));
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(path("a.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(WriteToFile, FailingProducerRemovesOldAndNewContent) {
  write(path("a.json"), "old");
  auto status = writeToFile(path("a.json"), [](ByteSink& out) -> Status {
    (void)out.Write("partial");
    return Fail("disk on fire");
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "writing " + path("a.json") + ": disk on fire");
  ASSERT_NE(status.error().cause(), nullptr);
  // The outer error adds the path, and the producer's own error stays reachable, unchanged, as its
  // cause.
  EXPECT_EQ(status.error().cause()->message(), "disk on fire");
  EXPECT_FALSE(fs::exists(path("a.json")));
}

// Refusing, a name that is taken (by a file, a link or a directory) fails
// before the producer runs and leaves what is there; a free one is written.
TEST_F(WriteToFile, RefusingLeavesWhatIsThereAndWritesAFreeName) {
  write(path("file"), "old");
  fs::create_symlink(path("nowhere"), path("dangling"));
  fs::create_directory(path("dir"));
  for (const char* name : {"file", "dangling", "dir"}) {
    SCOPED_TRACE(name);
    bool ran = false;
    // AT_FDCWD makes the name resolve as it would in a plain open.
    auto status = writeToFileAt(
        AT_FDCWD, path(name), path(name),
        [&](ByteSink& out) {
          ran = true;
          return out.Write("new");
        },
        Existing::kRefuse);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().errnum(), EEXIST);
    EXPECT_EQ(status.error().message(), "creating " + path(name) + ": open " + path(name) + ": file exists");
    EXPECT_FALSE(ran);
  }
  EXPECT_EQ(read(path("file")), "old");
  EXPECT_FALSE(fs::exists(path("nowhere")));
  ASSERT_TRUE(writeToFileAt(AT_FDCWD, path("free"), path("free"), writes("new"), Existing::kRefuse));
  EXPECT_EQ(read(path("free")), "new");
}

TEST_F(WriteToFile, CreateFailuresLeaveEverythingInPlace) {
  fs::create_directory(path("dir"));
  struct Case {
    std::string target;
    std::string want;
  };
  const Case cases[] = {
      {path("missing/a.json"),
       "creating " + path("missing/a.json") + ": open " + path("missing/a.json") + ": no such file or directory"},
      {path("dir"), "creating " + path("dir") + ": open " + path("dir") + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    bool ran = false;
    auto status = writeToFile(c.target, [&](ByteSink&) -> Status {
      ran = true;
      return {};
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.want);
    EXPECT_FALSE(ran);
  }
  EXPECT_TRUE(fs::is_directory(path("dir")));
  // The missing parent directory must not be created on the way to the failure.
  EXPECT_FALSE(fs::exists(path("missing")));
}

// A link at the name is never followed, whether it leads to a file, to
// nothing or to a device: nothing is written, the link stays, and so does
// what it leads to. Nor is anything written into what is no regular file.
TEST_F(WriteToFile, LinkOrOtherNonRegularFileAtTheNameIsRefused) {
  { std::ofstream(path("mine.txt")) << "keep"; }
  fs::create_symlink(path("mine.txt"), path("link.json"));
  fs::create_symlink(path("nothing"), path("dangling.json"));
  for (const std::string name : {"link.json", "dangling.json"}) {
    SCOPED_TRACE(name);
    auto status = writeToFile(path(name), writes("content"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              "creating " + path(name) + ": open " + path(name) + ": a symbolic link, which is not written through");
    // symlink_status looks at the link itself; a call that follows it would report the dangling
    // one as not found.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path(name))));
  }
  EXPECT_FALSE(fs::exists(path("nothing")));
  std::ifstream in(path("mine.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  // Not every platform has this device, so the case is skipped where it is absent.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", path("full.json"));
    EXPECT_FALSE(writeToFile(path("full.json"), writes("content")));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

}  // namespace
}  // namespace ruv::base
