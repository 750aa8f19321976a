/*
 * Checks the life of temporary files and staging directories: how their names are recognised, how
 * they are made, and which ones a later cleanup may remove. An open handle marks an entry as in
 * use, so the tests keep one result alive to stand for a running process and let another go out of
 * scope to stand for one that ended. The cleanup must then remove the second and spare the first,
 * along with entries whose name or kind does not fit.
 */
#include "base/temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::base {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
  return out;
}

TEST(IsTemporaryName, KnowsBothFormsAndNothingElse) {
  struct Case {
    const char* name;
    bool want;
  };
  // Both forms start with a dot and end in exactly six letters or digits, after ".import-" or
  // after ".", a name and ".tmp-". So "a1B2c" with five and "a1B2c3d" with seven fail, and
  // ".tmp-abcdef" fails for having no name before ".tmp-".
  const Case cases[] = {
      {".import-a1B2c3", true},
      {".history.json.tmp-Zz09aB", true},
      {".h.tmp-abcdef", true},
      {".import-a1B2c", false},
      {".import-a1B2c3d", false},
      {".import-a1B2c!", false},
      {".tmp-abcdef", false},
      {"h.tmp-abcdef", false},
      {".h.tmp-abcde", false},
      {".h.tmp_abcdef", false},
      {"notes.json", false},
      {".hidden.json", false},
      {"history.json.tmp.1234", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemporaryName(c.name), c.want);
  }
}

TEST(CreateTemporaryFile, MakesAFreshPrivateFileNoLinkCanStandFor) {
  testing::TempDir tmp;
  auto made = CreateTemporaryFile(tmp.Path(""), "history.json");
  ASSERT_TRUE(made) << made.error().message();
  const std::string name = fs::path(made->path).filename().string();
  EXPECT_TRUE(IsTemporaryName(name)) << name;
  EXPECT_TRUE(name.starts_with(".history.json.tmp-")) << name;
  struct stat st {};
  // lstat does not follow links, so a link at the path would fail the regular file check instead
  // of passing for its target.
  ASSERT_EQ(::lstat(made->path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_TRUE(made->handle.Write("x"));
}

TEST(CreateTemporaryFile, NamesTheDirectoryThatRefuses) {
  testing::TempDir tmp;
  auto made = CreateTemporaryFile(tmp.Path("missing"), "h.json");
  ASSERT_FALSE(made);
  // No file was made, so the message shows the name pattern with its X's unfilled.
  EXPECT_EQ(made.error().message(),
            "creating " + tmp.Path("missing") + "/.h.json.tmp-XXXXXX: no such file or directory");
}

TEST(RemoveLeftoverFiles, RemovesWhatNoRunHoldsOfThatNameOnly) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path("");
  // Stays open until the test ends, which is what keeps it from being removed below.
  auto held = CreateTemporaryFile(dir, "h.json");
  ASSERT_TRUE(held);
  std::string ended_path;
  {
    auto ended = CreateTemporaryFile(dir, "h.json");
    ASSERT_TRUE(ended);
    ended_path = ended->path;
  }  // closed: as if its run was killed
  std::string other_name;
  {
    auto other = CreateTemporaryFile(dir, "other.json");
    ASSERT_TRUE(other);
    other_name = fs::path(other->path).filename().string();
  }                                                        // unheld too, but of another name
  testing::WritePath(tmp.Path(".h.json.tmp-user01"), "");  // unheld, matches: removed
  testing::WritePath(tmp.Path("h.json"), "history");
  // The name fits the pattern, since "link01" has six characters; it is spared because it is a
  // link and not a regular file.
  fs::create_symlink("h.json", tmp.Path(".h.json.tmp-link01"));

  // The two are the file closed above and the one ending in user01.
  EXPECT_EQ(RemoveLeftoverFiles(dir, "h.json"), 2U);
  const std::set<std::string> left = names(dir);
  EXPECT_TRUE(left.contains(fs::path(held->path).filename().string()));
  EXPECT_FALSE(left.contains(fs::path(ended_path).filename().string()));
  EXPECT_FALSE(left.contains(".h.json.tmp-user01"));
  EXPECT_TRUE(left.contains(other_name));
  EXPECT_TRUE(left.contains("h.json"));
  EXPECT_TRUE(left.contains(".h.json.tmp-link01"));
}

TEST(RemoveLeftoverStagingDirs, RemovesUnheldDirectoriesOfPlainFiles) {
  testing::TempDir tmp;
  const std::string dir = tmp.Path("");
  auto held = CreateStagingDir(dir);
  ASSERT_TRUE(held) << held.error().message();
  testing::WritePath(held->path + "/spool", "x");
  std::string ended_path;
  {
    auto ended = CreateStagingDir(dir);
    ASSERT_TRUE(ended);
    ended_path = ended->path;
    testing::WritePath(ended_path + "/spool", "x");
    testing::WritePath(ended_path + "/A.json", "{}");
  }
  // "nested" and "userdr" have six characters each, so both names pass as staging directories.
  // What spares them is the subdirectory inside, even an empty one.
  fs::create_directories(tmp.Path(".import-nested/sub"));
  fs::create_directories(tmp.Path(".import-userdr"));
  fs::create_directories(tmp.Path(".import-userdr/keep"));

  // Only the ended directory counts, and it goes together with the two files in it.
  EXPECT_EQ(RemoveLeftoverStagingDirs(dir), 1U);
  EXPECT_TRUE(fs::exists(held->path + "/spool"));
  EXPECT_FALSE(fs::exists(ended_path));
  EXPECT_TRUE(fs::exists(tmp.Path(".import-nested/sub")));
  EXPECT_TRUE(fs::exists(tmp.Path(".import-userdr/keep")));
}

}  // namespace
}  // namespace ruv::base
