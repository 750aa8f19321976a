// Reading a per-class file for the report gives what reading the record and
// rendering it gives, error for error, however large the file and whether
// or not it holds the written form.
#include "reference/read_rendered.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "record/per_class_json.h"
#include "record/record_text.h"
#include "support/compare.h"
#include "support/temp_dir.h"

namespace ruv::report {
namespace {

// A class of methods as many as given, about 150 bytes of text each.
PerClassJSON record(int methods) {
  PerClassJSON r;
  r.PackageName = "p";
  r.ClassName = "C" + std::to_string(methods);
  r.DisplayName = "<C>";
  r.Methods.emplace();
  for (int i = 0; i < methods; ++i) {
    r.Methods->push_back(MethodJSON{.MethodName = "m" + std::to_string(i),
                                    .DisplayName = std::string(80, 'd'),
                                    .Success = i % 3 == 0 ? std::nullopt : std::optional<bool>(i % 3 == 1),
                                    .DurationMs = std::nullopt,
                                    .ExceptionText = {},
                                    .Labels = {},
                                    .SampleData = std::nullopt});
  }
  return r;
}

// The record with a duration on the class and on every method, as imports give.
PerClassJSON timed(PerClassJSON r) {
  r.DurationMs = 98765.432;
  for (MethodJSON& m : *r.Methods) m.DurationMs = 0.001 * static_cast<double>(m.MethodName.size() * 7919);
  return r;
}

TEST(ReadRenderedClass, GivesWhatReadingAndRenderingGive) {
  testing::TempDir tmp;
  // Larger than the first read, and larger than a block of the arena.
  const std::string large = written(record(800));
  const std::string huge = written(record(70000));
  ASSERT_GT(huge.size(), size_t{9} << 20);
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"written form", written(record(3))},
      {"written form, then more", written(record(3)) + "{}"},
      {"written form with durations", written(timed(record(3)))},
      {"another layout with durations", oneLine(written(timed(record(3))))},
      {"another layout", oneLine(written(record(3)))},
      {"a large file in the written form", large},
      {"a large file in another layout", oneLine(large)},
      {"a file larger than a block", huge},
      {"empty", ""},
      {"cut off", large.substr(0, 70000)},
      {"a number where a string belongs", "{\"className\": 1}"},
  };
  // One arena for all, as a reading thread has, with something in it.
  TextArena texts;
  texts.FreeSpace(100);
  texts.Commit(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Path(c.name + ".json");
    tmp.WriteFile(c.name + ".json", c.content);
    const auto want = ReadPerClassJSONFromFile(path);
    const auto got = ReadRenderedClass(path, texts);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) {
      EXPECT_EQ(got.error().message(), want.error().message());
      continue;
    }
    TextArena want_texts;
    const RenderedClass rendered = RenderClass(*want, want_texts);
    testing::ExpectSameText(got->JSON, rendered.JSON);
    EXPECT_EQ(got->LineFeeds, rendered.LineFeeds);
    EXPECT_EQ(got->ClassName, rendered.ClassName);
    EXPECT_EQ(got->DisplayName, rendered.DisplayName);
    EXPECT_EQ(got->Counts, rendered.Counts);
  }
}

TEST(ReadRenderedClass, FailsAsReadingTheRecordFails) {
  testing::TempDir tmp;
  std::filesystem::create_directory(tmp.path() / "dir.json");
  ASSERT_EQ(::mkfifo(tmp.Path("pipe.json").c_str(), 0644), 0);
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"missing.json", "open " + tmp.Path("missing.json") + ": no such file or directory"},
      {"dir.json", "read " + tmp.Path("dir.json") + ": is a directory"},
      {"pipe.json", "EOF"},
  };
  TextArena texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ReadRenderedClass(tmp.Path(c.name), texts);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.want);
  }
}

}  // namespace
}  // namespace ruv::report
