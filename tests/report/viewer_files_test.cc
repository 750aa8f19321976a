/*
 * Checks the way of the viewer files from a constant table of paths and contents, through views of
 * its sub-trees, to a directory on disk. The first tests need no disk for the table: they cover
 * which paths are valid and what a view reads or refuses. One test compares the built-in table
 * with the source tree, so that tree must be present when the test runs. The fixture tests then
 * copy into a temporary directory and look at contents, permission bits and what a failed copy
 * leaves behind. Error texts are compared whole, so the wording of each added context is part of
 * what is tested.
 */
#include "report/viewer_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::report {
namespace {

namespace fs = std::filesystem;

// The empty style sheet shows that no content is not taken for a missing file. The last two
// entries lie outside what a copy installs: one in a directory below the viewer files, one above
// them.
constexpr TreeFile kTestFiles[] = {
    {"viewer/index.html", "<!DOCTYPE html>\n"},
    {"viewer/viewer.js", "'use strict';\n"},
    {"viewer/viewer.css", ""},
    {"viewer/extra/notes.txt", "not installed"},
    {"top.txt", "top"},
};

using testing::ReadPath;
using testing::WritePath;

fs::perms permissions(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// A fresh directory for one test, removed afterwards, under the umask 022
// so that permission bits are predictable.
class ViewerFilesTest : public ::testing::Test {
 protected:
  // The umask belongs to the whole process, so the old value is kept here and put back in
  // TearDown; otherwise later tests would inherit 022.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  std::string path(const std::string& relative) const { return tmp_.Path(relative); }

  testing::TempDir tmp_;
  // Bound to the path held by tmp_, so tmp_ has to stay declared before it.
  const fs::path& dir_ = tmp_.path();
  mode_t old_umask_ = 0;
};

TEST(ValidTreePath, AcceptsCleanRelativePathsOnly) {
  struct Case {
    std::string path;
    bool valid;
  };
  // A lone dot is valid only as the whole path. The two bytes c3 a9 are well-formed UTF-8 and
  // pass, while ff alone is not and fails; a backslash counts as an ordinary character.
  const Case cases[] = {
      {".", true},      {"viewer", true},   {"a/b/c", true},    {"caf\xc3\xa9", true}, {"a\\b", true},
      {"", false},      {"/viewer", false}, {"viewer/", false}, {"a//b", false},       {"./viewer", false},
      {"a/./b", false}, {"..", false},      {"a/..", false},    {"../a", false},       {"\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ValidTreePath(c.path), c.valid);
  }
}

TEST(FileTree, ReadsWholeFilesThroughSubTreeViews) {
  const FileTree tree(kTestFiles);
  auto viewer = tree.Sub("viewer");
  ASSERT_TRUE(viewer.has_value());
  EXPECT_EQ(viewer->ReadFile("index.html").value(), "<!DOCTYPE html>\n");
  EXPECT_EQ(viewer->ReadFile("viewer.css").value(), "");
  EXPECT_EQ(viewer->Sub("extra").value().ReadFile("notes.txt").value(), "not installed");
  EXPECT_EQ(tree.Sub(".").value().ReadFile("top.txt").value(), "top");
  EXPECT_EQ(tree.ReadFile("viewer/viewer.js").value(), "'use strict';\n");

  struct Case {
    std::string path;
    std::string error;
  };
  // Messages give the name as asked of the view, without the "viewer" prefix. The table does hold
  // top.txt one level up, yet "../top.txt" is an invalid argument and not a way out of the view.
  const Case cases[] = {
      {"missing.js", "open missing.js: no such file or directory"},
      {"extra", "read extra: is a directory"},
      {".", "read .: is a directory"},
      {"../top.txt", "open ../top.txt: invalid argument"},
      {"/index.html", "open /index.html: invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = viewer->ReadFile(c.path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.error);
  }
  // A valid name is a view whether or not such a directory exists.
  EXPECT_EQ(tree.Sub("absent").value().ReadFile("index.html").error().message(),
            "open index.html: no such file or directory");
  EXPECT_EQ(tree.Sub("viewer/").error().message(), "sub viewer/: invalid argument");
}

TEST(BuiltinFiles, HoldTheSourceTreeViewerFilesByteForByte) {
  auto viewer = BuiltinFiles().Sub("viewer");
  ASSERT_TRUE(viewer.has_value());
  for (std::string_view name : kViewerFileNames) {
    SCOPED_TRACE(name);
    auto bytes = viewer->ReadFile(name);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    EXPECT_EQ(*bytes, ReadPath(fs::path(RUV_SOURCE_DIR) / "viewer" / name));
  }
}

TEST_F(ViewerFilesTest, CreatesMissingParentsAndWritesTheThreeFiles) {
  const std::string dest = path("out/nested/report");
  ASSERT_TRUE(CopyViewerResourcesFromFS(FileTree(kTestFiles), "viewer", dest).has_value());

  EXPECT_EQ(permissions(path("out")), fs::perms(0755));
  EXPECT_EQ(permissions(dest), fs::perms(0755));
  EXPECT_EQ(ReadPath(dest + "/index.html"), "<!DOCTYPE html>\n");
  EXPECT_EQ(ReadPath(dest + "/viewer.js"), "'use strict';\n");
  EXPECT_EQ(ReadPath(dest + "/viewer.css"), "");
  EXPECT_EQ(permissions(dest + "/index.html"), fs::perms(0644));
  // Only the three names are installed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 3);
}

TEST_F(ViewerFilesTest, OverwritesEarlierFilesCompletelyAndLeavesOthersAlone) {
  // The old 1000 bytes are longer than the new 16, so a write that did not truncate would leave a
  // tail of x.
  WritePath(path("index.html"), std::string(1000, 'x'));
  fs::permissions(path("index.html"), fs::perms(0600));
  WritePath(path("data.jsonp"), "keep");

  ASSERT_TRUE(CopyViewerResourcesFromFS(FileTree(kTestFiles), "viewer", dir_.string()).has_value());
  EXPECT_EQ(ReadPath(path("index.html")), "<!DOCTYPE html>\n");
  // The mode of the existing file survives; a newly created one would have 0644, as the test above
  // shows.
  EXPECT_EQ(permissions(path("index.html")), fs::perms(0600));
  EXPECT_EQ(ReadPath(path("data.jsonp")), "keep");
}

TEST_F(ViewerFilesTest, StopsAtTheFirstFailureWithItsContext) {
  WritePath(path("file"), "");
  fs::create_directories(path("blocked/index.html"));
  const FileTree tree(kTestFiles);
  struct Case {
    std::string name;
    std::string sub;
    std::string dest;
    std::string error;
    std::vector<std::string> left;  // what exists afterwards, relative to the test directory
  };
  // The cases run in order in one directory that is not reset between them, so each uses a
  // destination the others do not disturb.
  const Case cases[] = {
      {"invalid sub-tree name", "../viewer", path("a"), "sub fs ../viewer: sub ../viewer: invalid argument", {}},
      {"trailing slash", "viewer/", path("a"), "sub fs viewer/: sub viewer/: invalid argument", {}},
      {"empty sub-tree name", "", path("a"), "sub fs : sub : invalid argument", {}},
      {"destination is a file",
       "viewer",
       path("file"),
       "create viewer dest " + path("file") + ": mkdir " + path("file") + ": not a directory",
       {}},
      {"parent is a file",
       "viewer",
       path("file/sub"),
       "create viewer dest " + path("file/sub") + ": mkdir " + path("file") + ": not a directory",
       {}},
      {"absent sub-tree",
       "absent",
       path("b"),
       "read viewer file index.html: open index.html: no such file or directory",
       {"b"}},
      {"target is a directory, named cleaned",
       "viewer",
       path("blocked") + "//",
       "write viewer file " + path("blocked/index.html") + ": open " + path("blocked/index.html") + ": is a directory",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Status status = CopyViewerResourcesFromFS(tree, c.sub, c.dest);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), c.error);
    for (const std::string& left : c.left) EXPECT_TRUE(fs::exists(path(left))) << left;
  }
  // A bad sub-tree name fails before the destination is made, whereas an absent sub-tree is
  // noticed only at the first read, when "b" already exists but is empty.
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_TRUE(fs::is_empty(path("b")));
  EXPECT_FALSE(fs::exists(path("blocked/viewer.js")));
}

TEST_F(ViewerFilesTest, ReadFailureKeepsTheFilesWrittenBeforeIt) {
  // Fails on the second name, so index.html must be written before viewer.js is read, and
  // viewer.css is never reached.
  const ViewerFileReader reader = [](std::string_view name) -> base::Result<std::string> {
    if (name == "viewer.js") return base::Fail("disk on fire");
    return "content of " + std::string(name);
  };
  const base::Status status = copyViewerFiles(reader, dir_.string());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "read viewer file viewer.js: disk on fire");
  EXPECT_EQ(ReadPath(path("index.html")), "content of index.html");
  EXPECT_FALSE(fs::exists(path("viewer.js")));
  EXPECT_FALSE(fs::exists(path("viewer.css")));
}

}  // namespace
}  // namespace ruv::report
