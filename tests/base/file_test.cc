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

}  // namespace
}  // namespace ruv::base
