/*
 * Builds a small tree of real files and links, then checks IsDirectory against it path by path.
 */
#include "base/dir.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::base {
namespace {

namespace fs = std::filesystem;

TEST(IsDirectory, FollowsLinksAndIsFalseForAnythingElse) {
  testing::TempDir tmp;
  tmp.WriteFile("d/f", "x");
  // Link targets resolve from the link's own directory, so "f" below means d/f, not a file at the
  // top.
  fs::create_directory_symlink("d", tmp.path() / "link");
  fs::create_symlink("f", tmp.path() / "d/file-link");
  fs::create_symlink("nowhere", tmp.path() / "dangling");
  struct Case {
    std::string relative;
    bool want;
  };
  // "d/f/below" goes through a regular file, so the lookup itself fails, and that must read as
  // false.
  const Case cases[] = {
      {"d", true},         {"d/", true},       {"link", true},
      {"link/", true},     {"d/f", false},     {"d/file-link", false},
      {"dangling", false}, {"missing", false}, {"d/f/below", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(IsDirectory(tmp.Path(c.relative)), c.want);
  }
}

}  // namespace
}  // namespace ruv::base
