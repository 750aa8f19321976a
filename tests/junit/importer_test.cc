#include "junit/importer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/stream.h"
#include "base/temporary.h"
#include "junit/class_file_name.h"
#include "record/per_class_json.h"
#include "support/temp_dir.h"

namespace ruv::junit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every file under dir with its content.
class ImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(module());
    open(0);
  }

  // A new importer with that many helper threads. Writes fail while
  // failWrites_ is set, and the write numbered failAt_ (from 1) fails.
  void open(unsigned helpers) {
    importer_.reset();
    auto made = Importer::Create(
        module(),
        [this](base::ByteSink& out, const report::PerClassJSON& record, const report::OutsideStrings& outside) {
          if (failWrites_ || ++writes_ == failAt_) return base::Status(base::Fail("disk full"));
          return report::WritePerClassJSON(out, record, outside);
        },
        helpers);
    ASSERT_TRUE(made) << made.error().message();
    importer_ = std::move(*made);
  }

  std::string module() const { return (dir_.path() / "junit").string(); }
  std::string input(const std::string& name, const std::string& xml) {
    dir_.WriteFile("in/" + name, xml);
    return (dir_.path() / "in" / name).string();
  }
  report::PerClassJSON record(const std::string& file) {
    auto r = report::ReadPerClassJSONFromFile(module() + "/" + file);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(report::PerClassJSON{});
  }
  static std::vector<std::string> names(const report::PerClassJSON& r) {
    std::vector<std::string> out;
    if (r.Methods) {
      for (const auto& m : *r.Methods) out.push_back(m.MethodName);
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<Importer> importer_;
  bool failWrites_ = false;
  std::atomic<int> writes_ = 0;
  int failAt_ = 0;
};

TEST_F(ImporterTest, ClassesGatherMethodsAcrossSuitesAndFilesAndNumberRepeats) {
  const std::string one = input("one.xml", R"x(<testsuites>
<testsuite name="a"><testcase classname="p.C" name="t"/><testcase classname="p.D" name="x"/></testsuite>
<testsuite name="b"><testcase classname="p.C" name="t"/><testcase classname="p.C" name="t (2)"/></testsuite>
</testsuites>)x");
  const std::string two = input("two.xml", R"(<testsuite name="c"><testcase classname="p.C" name="t"/>
<testcase classname="p.C" name="u"><properties><property name="k" value="v"/></properties></testcase></testsuite>)");
  EXPECT_EQ(importer_->ImportFile(one).value_or(99), 2u);
  EXPECT_EQ(names(record("p.C.json")), (std::vector<std::string>{"t", "t (2)", "t (2) (2)"}));
  EXPECT_EQ(importer_->ImportFile(two).value_or(99), 1u);
  const report::PerClassJSON c = record("p.C.json");
  EXPECT_EQ(names(c), (std::vector<std::string>{"t", "t (2)", "t (2) (2)", "t (3)", "u"}));
  EXPECT_EQ(c.PackageName, "p");
  EXPECT_EQ(c.ClassName, "C");
  EXPECT_EQ(c.DisplayName, "C");
  // A test case's own property is its sample data, never the class's.
  EXPECT_EQ(c.SetupData, (std::map<std::string, std::string>{}));
  const report::SampleData data{
      std::vector<std::string>{"Name", "Value"},
      std::vector<std::optional<std::vector<std::string>>>{std::vector<std::string>{"k", "v"}}};
  EXPECT_EQ((*c.Methods)[4].SampleData, data);
  EXPECT_EQ((*c.Methods)[3].DisplayName, "t");
  EXPECT_EQ(names(record("p.D.json")), (std::vector<std::string>{"x"}));
}

// The text the importer writes for a class with one method.
std::string classText(const std::string& package, const std::string& class_name,
                      std::map<std::string, std::string> setup = {}) {
  report::PerClassJSON record{.PackageName = package,
                              .ClassName = class_name,
                              .DisplayName = class_name,
                              .Success = std::nullopt,
                              .DurationMs = std::nullopt,
                              .ExceptionText = "",
                              .SetupData = std::move(setup),
                              .Methods = std::vector<report::MethodJSON>(1)};
  (*record.Methods)[0].MethodName = "t";
  (*record.Methods)[0].DisplayName = "t";
  (*record.Methods)[0].Success = true;
  base::StringSink out;
  EXPECT_TRUE(report::WritePerClassJSON(out, record));
  return out.text();
}

TEST_F(ImporterTest, RemoveOthersRemovesOnlyClassFilesOfEarlierImports) {
  const std::string cut = ClassFileName("p", std::string(300, 'x'));
  struct Case {
    std::string name;  // in the module directory
    std::string content;
    bool removed;
  };
  const Case cases[] = {
      {"gone.json", classText("", "gone"), true},
      {"p.Old.json", classText("p", "Old"), true},
      {NumberedClassFileName(cut, 2), classText("p", std::string(300, 'x')), true},
      // Set-up keys with escapes are written so, though the quick scan
      // leaves them to the decoder.
      {"p.Setup.json", classText("p", "Setup", {{"<k>", "v"}, {"a\"b", "w"}}), true},
      {"notes.json", "{\"owner\": \"me\"}\n", false},
      {"broken.json", "not JSON at all\n", false},
      {"cut.json", classText("", "cut").substr(0, 40), false},
      {"empty.json", "", false},
      {"Other.json", classText("p", "Old"), false},    // not the class's name
      {"p.Old~2.json", classText("p", "Old"), false},  // only cut names are numbered
      {NumberedClassFileName(cut, 1), classText("p", std::string(300, 'x')), false},
      {"p.Tail.json", classText("p", "Tail") + "more\n", false},  // more than the record
      {"p.Flat.json", R"({"packageName":"p","className":"Flat","displayName":"Flat","methods":null})", false},
      {".hidden.json", classText(".hidden", "json"), false},  // its own name, but hidden
      {".json", classText("", ""), false},
      {"Login.json", classText("", "Login"), false},  // beside Login.events
      {"Login.events", "METHOD|ok\nPASSED|\n", false},
      {"notes.txt", "not a class file\n", false},
      {"sub.json/x.json", classText("", "x"), false},
  };
  for (const Case& c : cases) dir_.WriteFile("junit/" + c.name, c.content);
  dir_.WriteFile("junit/p.C.json", "replaced\n");
  fs::create_symlink("gone.json", module() + "/link.json");
  const std::string one = input("one.xml", R"(<testsuite><testcase classname="p.C" name="t"/></testsuite>)");
  const std::string two = input("two.xml", R"(<testsuite><testcase classname="p.D" name="t"/></testsuite>)");
  const std::string bad = input("bad.xml", R"(<testsuite><testcase classname="p.E" name="t"/>)");
  ASSERT_TRUE(importer_->ImportFile(one));
  ASSERT_TRUE(importer_->ImportFile(two));
  ASSERT_FALSE(importer_->ImportFile(bad));
  for (const unsigned helpers : {0u, 3u}) {
    SCOPED_TRACE(helpers);
    if (helpers > 0) {
      // Once more on threads, every file put back.
      for (const Case& c : cases) dir_.WriteFile("junit/" + c.name, c.content);
      open(helpers);
      ASSERT_TRUE(importer_->ImportFile(one));
      ASSERT_TRUE(importer_->ImportFile(two));
    }
    auto removed = importer_->RemoveOthers();
    ASSERT_TRUE(removed) << removed.error().message();
    const auto tree = testing::ReadTree(module());
    size_t want_removed = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      want_removed += c.removed;
      EXPECT_EQ(tree.contains(c.name), !c.removed);
      if (!c.removed && tree.contains(c.name)) {
        EXPECT_EQ(tree.at(c.name), c.content);
      }
    }
    EXPECT_EQ(*removed, want_removed);
    EXPECT_TRUE(tree.contains("p.C.json") && tree.contains("p.D.json"));
    EXPECT_TRUE(fs::is_symlink(module() + "/link.json"));
  }
}

TEST_F(ImporterTest, AFailingFileLeavesTheModuleAsItWasAndLaterFilesGoOn) {
  dir_.WriteFile("junit/p.C.json", "old\n");
  dir_.WriteFile("junit/keep.txt", "untouched\n");
  const std::string bad =
      input("bad.xml", "<testsuite><testcase classname=\"p.C\" name=\"t\"/>\n<testcase classname=\"p.E\"");
  const std::string good = input("good.xml", "<testsuite><testcase classname=\"p.C\" name=\"t\"/></testsuite>");
  const auto before = testing::ReadTree(module());
  auto failed = importer_->ImportFile(bad);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("line 2, column 26: attributes ")) << failed.error().message();
  EXPECT_EQ(testing::ReadTree(module()), before);

  failWrites_ = true;
  auto unwritten = importer_->ImportFile(good);
  ASSERT_FALSE(unwritten);
  // p.C.json was there before, so it was written in the staging directory.
  EXPECT_TRUE(unwritten.error().message().starts_with("writing " + module() + "/.import-"));
  EXPECT_TRUE(unwritten.error().message().ends_with("/p.C.json: disk full"));
  EXPECT_EQ(testing::ReadTree(module()), before);

  failWrites_ = false;
  EXPECT_EQ(importer_->ImportFile(good).value_or(99), 1u);
  // Neither failed file left a method behind: "t" is not numbered.
  EXPECT_EQ(names(record("p.C.json")), (std::vector<std::string>{"t"}));
  EXPECT_FALSE(fs::exists(module() + "/p.E.json"));

  auto missing = importer_->ImportFile(dir_.path().string() + "/in/none.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no such file or directory");
}

TEST_F(ImporterTest, AWriteFailingPartWayRemovesWhatTheFileWroteWithAndWithoutHelpers) {
  // Classes A, C and D have no file yet and go straight into the module
  // directory; B's file is there and is replaced through the staging one.
  std::string xml = "<testsuite>";
  for (const char* c : {"A", "B", "C", "D", "E", "F"}) {
    xml += std::string("<testcase classname=\"p.") + c + "\" name=\"t\"/>";
  }
  const std::string file = input("six.xml", xml + "</testsuite>");
  const std::string earlier = input("earlier.xml", "<testsuite><testcase classname=\"p.F\" name=\"f\"/></testsuite>");
  dir_.WriteFile("junit/p.B.json", "old\n");
  for (const unsigned helpers : {0u, 1u, 3u}) {
    SCOPED_TRACE(helpers);
    open(helpers);
    ASSERT_EQ(importer_->ImportFile(earlier).value_or(0), 1u);
    const auto before = testing::ReadTree(module());
    for (const int failAt : {1, 2, 4, 6}) {
      SCOPED_TRACE(failAt);
      writes_ = 0;
      failAt_ = failAt;
      auto failed = importer_->ImportFile(file);
      ASSERT_FALSE(failed);
      EXPECT_TRUE(failed.error().message().ends_with(": disk full")) << failed.error().message();
      EXPECT_EQ(testing::ReadTree(module()), before);
    }
    failAt_ = 0;
    EXPECT_EQ(importer_->ImportFile(file).value_or(0), 6u);
    EXPECT_EQ(names(record("p.B.json")), (std::vector<std::string>{"t"}));
    EXPECT_EQ(names(record("p.F.json")), (std::vector<std::string>{"f", "t"}));
    importer_.reset();
    const auto after = testing::ReadTree(module());
    EXPECT_EQ(after.size(), 6u);
    for (const auto& [path, content] : after) EXPECT_NE(content, "old\n") << path;
    for (const char* c : {"A", "C", "D", "E", "F"}) fs::remove(module() + "/p." + c + ".json");
    dir_.WriteFile("junit/p.B.json", "old\n");
  }
}

TEST_F(ImporterTest, ClassesWrittenWhileTheFileIsReadGoWhenItTurnsOutMalformed) {
  // A, B and C are complete before the document breaks inside D, so their
  // files are written while it is read; B's replaces one, the others are new.
  dir_.WriteFile("junit/p.B.json", "old\n");
  const std::string bad = input("bad.xml", R"(<testsuite name="s">
<testcase classname="p.A" name="a"/><testcase classname="p.B" name="b"/>
<testcase classname="p.C" name="c"><failure message="m">trace</failure></testcase>
<testcase classname="p.D" name="d"><system-out>&bogus;</system-out></testcase></testsuite>)");
  for (const unsigned helpers : {0u, 1u}) {
    SCOPED_TRACE(helpers);
    open(helpers);
    const auto before = testing::ReadTree(module());
    auto failed = importer_->ImportFile(bad);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("line 4, column 55: entity ")) << failed.error().message();
    EXPECT_EQ(testing::ReadTree(module()), before);
  }
}

TEST_F(ImporterTest, AClassThatGainsRecordsAfterItsTestCasesEndGetsThemAll) {
  // The suite's output comes after its test cases and reaches both of its
  // classes; C comes back after D; E is there before and is replaced.
  dir_.WriteFile("junit/p.E.json", "old\n");
  const std::string file = input("late.xml", R"(<testsuites><testsuite name="s">
<testcase classname="p.C" name="t"/><testcase classname="p.D" name="x"/><testcase classname="p.C" name="t"/>
<system-out>suite output</system-out></testsuite>
<testsuite name="e"><testcase classname="p.E" name="e"/><testcase classname="p.F" name="f"/>
<testcase classname="p.E" name="e"/></testsuite></testsuites>)");
  for (const unsigned helpers : {0u, 1u}) {
    SCOPED_TRACE(helpers);
    open(helpers);
    ASSERT_EQ(importer_->ImportFile(file).value_or(0), 4u);
    const report::PerClassJSON c = record("p.C.json");
    EXPECT_EQ(names(c), (std::vector<std::string>{"t", "t (2)"}));
    EXPECT_EQ(c.SetupData, (std::map<std::string, std::string>{{"system-out", "suite output"}}));
    EXPECT_EQ(record("p.D.json").SetupData, c.SetupData);
    EXPECT_EQ(names(record("p.E.json")), (std::vector<std::string>{"e", "e (2)"}));
    EXPECT_EQ(names(record("p.F.json")), (std::vector<std::string>{"f"}));
    importer_.reset();
    EXPECT_EQ(testing::ReadTree(module()).size(), 4u);
    for (const char* c : {"C", "D", "F"}) fs::remove(module() + "/p." + c + ".json");
  }
}

TEST_F(ImporterTest, ClassesHandedOverInBatchesAreTheOneThreadFilesOrNothing) {
  // Forty classes of 10 KB output each: the writer thread gets several
  // batches while the file is read. C7's file is there before; C3 comes
  // back at the end, after its batch has gone.
  std::string xml = "<testsuite name=\"s\">";
  for (int i = 0; i < 40; ++i) {
    xml += "<testcase classname=\"p.C" + std::to_string(i) + "\" name=\"t\"><system-out>" +
           std::string(10000, 'a' + i % 26) + "</system-out></testcase>";
  }
  const std::string file = input("big.xml", xml + "<testcase classname=\"p.C3\" name=\"t\"/></testsuite>");
  dir_.WriteFile("junit/p.C7.json", "old\n");
  ASSERT_EQ(importer_->ImportFile(file).value_or(0), 40u);
  importer_.reset();
  const auto want = testing::ReadTree(module());
  fs::remove_all(module());
  dir_.WriteFile("junit/p.C7.json", "old\n");

  open(1);
  const auto before = testing::ReadTree(module());
  for (const int failAt : {2, 20, 39, 41}) {
    SCOPED_TRACE(failAt);
    writes_ = 0;
    failAt_ = failAt;
    ASSERT_FALSE(importer_->ImportFile(file));
    EXPECT_EQ(testing::ReadTree(module()), before);
  }
  failAt_ = 0;
  ASSERT_EQ(importer_->ImportFile(file).value_or(0), 40u);
  importer_.reset();
  EXPECT_TRUE(testing::ReadTree(module()) == want);
}

// The module directory is listed once, when the importer is made: a file
// that appears there later under a class's name is not overwritten in
// place but replaced through the staging directory, so a file that fails
// still leaves it as it was, whether the class was written as its test
// cases ended (A) or at the end of the file (B, which comes back).
TEST_F(ImporterTest, AClassFileThatAppearsAfterTheListingIsReplacedOnlyWhenTheFileSucceeds) {
  const std::string file = input("late.xml", R"(<testsuite><testcase classname="p.A" name="a"/>
<testcase classname="p.B" name="b"/><testcase classname="p.C" name="c"/><testcase classname="p.B" name="b"/></testsuite>)");
  for (const unsigned helpers : {0u, 2u}) {
    SCOPED_TRACE(helpers);
    open(helpers);
    dir_.WriteFile("junit/p.A.json", "appeared\n");
    dir_.WriteFile("junit/p.B.json", "appeared\n");
    const auto before = testing::ReadTree(module());
    for (const int fail_at : {1, 2, 3}) {
      SCOPED_TRACE(fail_at);
      writes_ = 0;
      failAt_ = fail_at;
      ASSERT_FALSE(importer_->ImportFile(file));
      EXPECT_EQ(testing::ReadTree(module()), before);
    }
    failAt_ = 0;
    ASSERT_EQ(importer_->ImportFile(file).value_or(0), 3u);
    EXPECT_EQ(names(record("p.A.json")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names(record("p.B.json")), (std::vector<std::string>{"b", "b (2)"}));
    importer_.reset();
    EXPECT_EQ(testing::ReadTree(module()).size(), 3u);
    fs::remove_all(module());
    fs::create_directories(module());
  }
}

TEST_F(ImporterTest, StagingDirectoryGoesWithTheImporter) {
  const std::string one = input("one.xml", "<testsuite><testcase classname=\"p.C\" name=\"t\"/></testsuite>");
  ASSERT_TRUE(importer_->ImportFile(one));
  importer_.reset();
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(module())) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"p.C.json"});
}

TEST_F(ImporterTest, AnImporterRemovesTheStagingDirectoriesNoRunHolds) {
  importer_.reset();
  const auto staging = [this] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(module())) names.insert(entry.path().filename().string());
    return names;
  };
  // A killed run's, which nobody holds; a live run's, held by its handle;
  // one nobody holds that holds a directory, which is not the importer's.
  dir_.WriteFile("junit/.import-Killed/spool", std::string(1000, 's'));
  dir_.WriteFile("junit/.import-Killed/p.C.json", "staged\n");
  auto live = base::CreateStagingDir(module());
  ASSERT_TRUE(live) << live.error().message();
  const std::string live_name = fs::path(live->path).filename().string();
  fs::create_directories(module() + "/.import-Other/sub");
  open(0);
  std::set<std::string> left = staging();
  EXPECT_FALSE(left.contains(".import-Killed"));
  EXPECT_TRUE(left.contains(live_name));
  EXPECT_TRUE(left.contains(".import-Other"));
  ASSERT_EQ(left.size(), 3u);  // and the importer's own
  // That one is held too: a second importer leaves it, and its own goes
  // with it.
  auto second = Importer::Create(module(), [](base::ByteSink&, const report::PerClassJSON&,
                                              const report::OutsideStrings&) { return base::Status(); });
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(staging().size(), 4u);
  second->reset();
  EXPECT_EQ(staging(), left);
}

TEST_F(ImporterTest, ClassesWhoseLongNamesShareTheirCutGetFilesOfTheirOwn) {
  // Many classes with names far over the limit; their files are all distinct.
  std::string xml = "<testsuite>";
  for (int i = 0; i < 50; ++i) {
    xml += "<testcase classname=\"" + std::string(300, 'x') + std::to_string(i) + "\" name=\"t\"/>";
  }
  xml += "</testsuite>";
  EXPECT_EQ(importer_->ImportFile(input("long.xml", xml)).value_or(0), 50u);
  importer_.reset();
  EXPECT_EQ(testing::ReadTree(module()).size(), 50u);
}

}  // namespace
}  // namespace ruv::junit
