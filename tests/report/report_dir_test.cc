// The report step over per-class files that hold the written form and files
// that do not: the same records give the same outputs byte for byte,
// however many threads read them and however many modules there are.
#include "report/report_dir.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/record_text.h"
#include "support/compare.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace ruv::report {
namespace {

using testing::Method;

PerClassJSON record(int module, int i) {
  PerClassJSON r;
  // Every third class of a module has the key of one in the module before.
  r.PackageName = "pkg" + std::to_string(i % 2);
  r.ClassName = "C<" + std::to_string(i % 3 == 2 ? module - 1 : module) + "." + std::to_string(i) + ">";
  r.DisplayName = "run " + std::to_string(module) + " \"" + std::to_string(i) + "\"";
  r.SetupData = {{"b", "\x01"}, {"a", "\xE2\x80\xA8"}};
  r.Methods.emplace();
  r.Methods->push_back(Method("m\tx", i % 2 == 0));
  r.Methods->push_back(Method("n", std::nullopt));
  return r;
}

// More modules than the report keeps open at once, three classes each.
constexpr int kModules = 70;

void writeReport(const testing::TempDir& dir, bool written_form) {
  for (int module = 0; module < kModules; ++module) {
    for (int i = 0; i < 3; ++i) {
      const std::string text = written(record(module, i));
      dir.WriteFile("ruv/m" + std::to_string(module) + "/c" + std::to_string(i) + ".json",
                    written_form ? text : oneLine(text));
    }
  }
}

struct Outcome {
  base::Status status;
  std::vector<std::string> lines;
  std::map<std::string, std::string> tree;
};

Outcome report(const testing::TempDir& dir, unsigned threads) {
  Outcome run;
  const ReportProgress progress{
      .module_written =
          [&](std::string_view module, size_t classes) {
            run.lines.push_back(std::string(module) + " " + std::to_string(classes));
          },
      .history_written = {},
      .viewer_copied = [&] { run.lines.push_back("viewer"); },
  };
  run.status = ReportDir(dir.Path("ruv"), {.clean = false, .threads = threads}, progress);
  run.tree = testing::ReadTree(dir.path());
  return run;
}

// Keeps the outputs, without the inputs that differ in layout.
std::map<std::string, std::string> outputs(std::map<std::string, std::string> tree) {
  std::erase_if(tree, [](const auto& entry) { return entry.first.ends_with(".json"); });
  return tree;
}

TEST(ReportDir, WrittenFormAndOtherLayoutsGiveTheSameBytesOnAnyThreads) {
  testing::TempDir decoded;
  writeReport(decoded, false);
  const Outcome want = report(decoded, 1);
  ASSERT_TRUE(want.status.has_value()) << want.status.error().message();
  ASSERT_EQ(want.lines.size(), kModules + 1U);
  for (const unsigned threads : {1U, 2U, 5U}) {
    SCOPED_TRACE(threads);
    testing::TempDir kept;
    writeReport(kept, true);
    const Outcome got = report(kept, threads);
    ASSERT_TRUE(got.status.has_value()) << got.status.error().message();
    EXPECT_EQ(got.lines, want.lines);
    testing::ExpectTree(outputs(got.tree), outputs(want.tree));
  }
}

// A malformed file in a module whose directory the report does not keep
// open fails the report as before, and nothing is written.
TEST(ReportDir, MalformedFileAmongManyModulesWritesNothing) {
  for (const unsigned threads : {1U, 2U}) {
    SCOPED_TRACE(threads);
    testing::TempDir dir;
    writeReport(dir, true);
    dir.WriteFile("ruv/m68/c1.json", "{\"className\": 1}");
    const auto before = testing::ReadTree(dir.path());
    const Outcome got = report(dir, threads);
    ASSERT_FALSE(got.status.has_value());
    EXPECT_EQ(got.status.error().message(),
              "reading " + dir.Path("ruv/m68/c1.json") + ": cannot read number into string field className");
    EXPECT_TRUE(got.lines.empty());
    testing::ExpectTree(got.tree, before);
  }
}

}  // namespace
}  // namespace ruv::report
