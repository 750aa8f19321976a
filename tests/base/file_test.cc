#include "base/file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::base {
namespace {

namespace fs = std::filesystem;

TEST(CreateNew, WritesAFileThatWasNotThere) {
  testing::TempDir tmp;
  auto file = File::CreateNew(tmp.Path("new.json"));
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->Write("{}\n"));
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(tmp.ReadFile("new.json"), "{}\n");
}

// Whatever stands at the path is left alone: a file keeps its bytes and a
// link, even one to nothing, is never followed.
TEST(CreateNew, RefusesAnythingAlreadyThere) {
  testing::TempDir tmp;
  testing::WritePath(tmp.Path("kept.json"), "old\n");
  fs::create_symlink(tmp.Path("elsewhere.json"), tmp.Path("link.json"));
  for (const char* name : {"kept.json", "link.json"}) {
    SCOPED_TRACE(name);
    auto file = File::CreateNew(tmp.Path(name));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "open " + tmp.Path(name) + ": file exists");
  }
  EXPECT_EQ(tmp.ReadFile("kept.json"), "old\n");
  EXPECT_FALSE(fs::exists(tmp.Path("elsewhere.json")));
}

// The same relative to a directory opened only to name files in it: the
// message names the path given, and Create replaces what a file held.
TEST(CreateNewAt, WorksInAnOpenDirectoryAsCreateNewDoes) {
  testing::TempDir tmp;
  testing::WritePath(tmp.Path("dir/kept.json"), "old\n");
  fs::create_symlink(tmp.Path("dir/elsewhere.json"), tmp.Path("dir/link.json"));
  auto dir = File::OpenDirectoryPath(tmp.Path("dir"));
  ASSERT_TRUE(dir) << dir.error().message();
  for (const char* name : {"kept.json", "link.json"}) {
    SCOPED_TRACE(name);
    auto file = File::CreateNewAt(dir->fd(), name, "shown/" + std::string(name));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "open shown/" + std::string(name) + ": file exists");
  }
  auto created = File::CreateNewAt(dir->fd(), "new.json", "shown/new.json");
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->Write("{}\n"));
  ASSERT_TRUE(created->Close());
  auto replaced = File::CreateAt(dir->fd(), "kept.json", "shown/kept.json");
  ASSERT_TRUE(replaced) << replaced.error().message();
  ASSERT_TRUE(replaced->Write("new\n"));
  ASSERT_TRUE(replaced->Close());
  EXPECT_EQ(tmp.ReadFile("dir/new.json"), "{}\n");
  EXPECT_EQ(tmp.ReadFile("dir/kept.json"), "new\n");
  EXPECT_FALSE(fs::exists(tmp.Path("dir/elsewhere.json")));
  auto missing = File::OpenDirectoryPath(tmp.Path("none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + tmp.Path("none") + ": no such file or directory");
}

// Reads by offset fill the buffer wherever the file allows, stop short at its
// end and leave the descriptor's own offset where reads put it.
TEST(ReadAt, FillsFromTheOffsetUpToTheEndOfTheFile) {
  testing::TempDir tmp;
  testing::WritePath(tmp.Path("ten"), "0123456789");
  auto file = File::OpenForReading(tmp.Path("ten"));
  ASSERT_TRUE(file) << file.error().message();
  struct Case {
    uint64_t offset;
    size_t size;
    std::string_view want;
  };
  for (const Case& c :
       {Case{0, 4, "0123"}, Case{6, 4, "6789"}, Case{7, 8, "789"}, Case{10, 4, ""}, Case{99, 4, ""}, Case{3, 0, ""}}) {
    SCOPED_TRACE(c.offset);
    std::string buf(c.size, '.');
    auto n = file->ReadAt(buf.data(), buf.size(), c.offset);
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(buf.substr(0, *n), c.want);
  }
  char first[3];
  ASSERT_EQ(file->Read(first, sizeof first).value_or(0), 3u);
  EXPECT_EQ(std::string_view(first, 3), "012");
}

TEST(ReadAt, NamesThePathGivenInItsErrors) {
  testing::TempDir tmp;
  auto dir = File::OpenDirectory(tmp.Path(""));
  ASSERT_TRUE(dir) << dir.error().message();
  char buf[4];
  auto n = ReadFileAt(dir->fd(), buf, sizeof buf, 0, "shown");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "read shown: is a directory");
}

}  // namespace
}  // namespace ruv::base
