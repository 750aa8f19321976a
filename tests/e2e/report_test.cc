// The report command through the built binary: console lines, exit codes
// and every file it writes, removes or leaves, byte for byte.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// The fixtures and expected outputs are read from the source tree at run time, through the
// RUV_SOURCE_DIR macro set outside this file, so the test binary needs that tree in place when it
// runs.
const fs::path kTestdata = fs::path(RUV_SOURCE_DIR) / "tests/e2e/testdata";
// These names are not in sorted order, so a test that appends them to an expected listing has to
// sort the result before comparing it.
constexpr const char* kViewerFiles[] = {"index.html", "viewer.js", "viewer.css"};

// The entries directly in dir, sorted, directories marked with a final "/".
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    // The is_directory call follows links, so the is_symlink check keeps the slash off a link to a
    // directory: the link zlink is listed as "zlink", while a real directory m is listed as "m/".
    names.push_back(e.path().filename().string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  // Directory iteration has no fixed order, so the sort is what makes listings comparable. It
  // compares bytes with the slash already attached: "shell-tests/" comes before "shell/" because
  // '-' is less than '/'. Expected lists must be written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

// A per-class file as a test runner might write it: one method per outcome.
// Methods m1, m2, ... have the outcomes given; none is a skip.
std::string classFile(const std::string& package, const std::string& class_name,
                      const std::vector<std::optional<bool>>& outcomes = {}) {
  ClassFile file(package, class_name);
  file.Display(class_name);
  // Method names count from one, so outcomes {true, nullopt} give a passed m1 and a skipped m2.
  // With no outcomes the record has no methods and counts zero everywhere.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    file.Method({.name = "m" + std::to_string(i + 1), .display = "", .success = outcomes[i]});
  }
  return file.Text();
}

// The text of a module whose one record has no methods, as written nested in a data script.
std::string singleClassIndex(const std::string& package, const std::string& class_name) {
  // There is no line feed after the last brace, because callers append ");" and the line end
  // themselves. The names go in unescaped, so they must not need JSON escapes. Package "p" and
  // class "C" give the classData key "p.C".
  return "{\n"
         "  \"packages\": [\n"
         "    \"" +
         package +
         "\"\n"
         "  ],\n"
         "  \"indexData\": {\n"
         "    \"" +
         package +
         "\": {\n"
         "      \"package\": \"" +
         package +
         "\",\n"
         "      \"passed\": 0,\n"
         "      \"failed\": 0,\n"
         "      \"skipped\": 0,\n"
         "      \"classes\": [\n"
         "        {\n"
         "          \"name\": \"" +
         class_name +
         "\",\n"
         "          \"displayName\": \"" +
         class_name +
         "\",\n"
         "          \"passed\": 0,\n"
         "          \"failed\": 0,\n"
         "          \"skipped\": 0\n"
         "        }\n"
         "      ]\n"
         "    }\n"
         "  },\n"
         "  \"classData\": {\n"
         "    \"" +
         package + "." + class_name +
         "\": {\n"
         "      \"packageName\": \"" +
         package +
         "\",\n"
         "      \"className\": \"" +
         class_name +
         "\",\n"
         "      \"displayName\": \"" +
         class_name +
         "\",\n"
         "      \"methods\": []\n"
         "    }\n"
         "  }\n"
         "}";
}

// Compares each installed viewer file with its source in the viewer directory, so an edit to the
// viewer needs no change here. It does not look for extra files; the directory listings in the
// tests do that.
void expectViewerInstalled(const fs::path& dir) {
  for (const char* name : kViewerFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadPath(dir / name), ReadPath(fs::path(RUV_SOURCE_DIR) / "viewer" / name));
  }
}

// A per-class file's text as the data scripts nest it, kept as it was read:
// each line after the first indented by four spaces, no final line feed.
std::string nested(std::string text) {
  // The final line feed has to go before the loop, or the loop would add four spaces after it.
  // "a\nb\n" becomes "a", a line feed, four spaces and "b".
  if (text.ends_with('\n')) text.pop_back();
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// Runs the report over a copy of the fixture directory and compares the result with the stored
// outputs in both directions: each stored file must match byte for byte, and the final listing
// must hold nothing beyond the inputs, the stored files and the viewer.
TEST(Report, BuildsTheFixtureReport) {
  TempDir tmp;
  fs::copy(kTestdata / "report", tmp.path() / "ruv", fs::copy_options::recursive);
  // Taken before the report runs, so that it holds the inputs alone; the names of the expected
  // outputs are added to it below.
  const std::vector<std::string> inputs = listing(tmp.path() / "ruv");

  const ProcessResult r = RunRuv({"report"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ruv report: wrote module 'go-tests' (2 classes)\n"
            "ruv report: wrote module 'python-tests' (3 classes)\n"
            "ruv report: wrote module 'shell-tests' (2 classes)\n"
            "ruv report: viewer resources copied\n");

  std::vector<std::string> want = inputs;
  // The stored directory drives the comparison: adding a file there makes it expected in the
  // report, with no change to this test.
  for (const fs::directory_entry& e : fs::directory_iterator(kTestdata / "report_want")) {
    SCOPED_TRACE(e.path().filename());
    EXPECT_EQ(tmp.ReadFile("ruv/" + e.path().filename().string()), ReadPath(e.path()));
    want.push_back(e.path().filename().string());
  }
  expectViewerInstalled(tmp.path() / "ruv");
  want.insert(want.end(), std::begin(kViewerFiles), std::end(kViewerFiles));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listing(tmp.path() / "ruv"), want);

  // The same inputs give the same bytes.
  const std::string first = tmp.ReadFile("ruv/data.jsonp");
  // The -clean run deletes data.jsonp before writing it again, so the comparison below is with a
  // newly made file and not with one left from the first run.
  EXPECT_EQ(RunRuv({"report", "-clean"}, tmp.path()).exit_code, 0);
  EXPECT_EQ(tmp.ReadFile("ruv/data.jsonp"), first);
}

// Each layout leaves none of the other's files that an earlier report
// wrote, and nothing ruv did not write goes: the user's own files, and a
// name in the split list that the split layout never writes.
TEST(Report, EachLayoutRemovesTheOthersFilesAndNoOneElses) {
  TempDir tmp;
  // The failing m2 matters: the module with a failure gets a split failures file, and the Rollout
  // module, where nothing fails, gets none.
  tmp.WriteFile("ruv/python/1.json", classFile("shop", "CartTests", {true, false}));
  tmp.WriteFile("ruv/shell/1.json", classFile("deploy", "Rollout", {true}));
  tmp.WriteFile("ruv/data.mine.jsonp", "mine");
  tmp.WriteFile("ruv/split.notes.js", "mine");
  // Holds the two module directories and the two user files, all of which must outlast each layout
  // change. It is taken before the first report, so no output is among them.
  const std::vector<std::string> inputs = listing(tmp.path() / "ruv");
  // Builds a full expected listing from a layout's own files by adding the inputs and the viewer,
  // then sorting. The inputs are captured by reference and stay as first listed, even after the
  // shell directory is deleted further down.
  const auto with = [&](std::vector<std::string> names) {
    names.insert(names.end(), inputs.begin(), inputs.end());
    names.insert(names.end(), std::begin(kViewerFiles), std::end(kViewerFiles));
    std::sort(names.begin(), names.end());
    return names;
  };

  ASSERT_EQ(RunRuv({"report"}, tmp.path()).exit_code, 0);
  // Kept to compare with the same script after the trip through the split layout, which must give
  // back the same bytes and not just the same names.
  const std::string default_python = tmp.ReadFile("ruv/data.python-tests.jsonp");
  const std::vector<std::string> default_files =
      with({"data.jsonp", "data.python-tests.jsonp", "data.shell-tests.jsonp", "modules.jsonp"});
  EXPECT_EQ(listing(tmp.path() / "ruv"), default_files);

  ASSERT_EQ(RunRuv({"report", "-split"}, tmp.path()).exit_code, 0);
  // The number after "split." is the module's place in order: python is 0 and shell is 1. There is
  // no split.1.failures.0.js because Rollout has no failed method.
  const std::vector<std::string> split_files = with(
      {"modules.jsonp", "split.0.classes.0.js", "split.0.failures.0.js", "split.0.index.0.js", "split.0.methods.0.js",
       "split.1.classes.0.js", "split.1.index.0.js", "split.1.methods.0.js", "split.files"});
  EXPECT_EQ(listing(tmp.path() / "ruv"), split_files);
  // The list names the numbered files module by module, with each index last, and then itself. It
  // does not name modules.jsonp, which both layouts write.
  EXPECT_EQ(tmp.ReadFile("ruv/split.files"),
            "split.0.classes.0.js\nsplit.0.methods.0.js\nsplit.0.failures.0.js\nsplit.0.index.0.js\n"
            "split.1.classes.0.js\nsplit.1.methods.0.js\nsplit.1.index.0.js\nsplit.files\n");
  EXPECT_TRUE(tmp.ReadFile("ruv/modules.jsonp").starts_with("ruvSplit(\"first\", '{"));
  // A class with a failure is carried with all its methods, but the passed m1 is cut down to its
  // name, while the failed m2 keeps its display name and its outcome.
  EXPECT_EQ(tmp.ReadFile("ruv/split.0.failures.0.js"),
            "ruvSplit(\"0.failures.0\", '{\"classes\":[{\"p\":0,\"c\":0,\"pkg\":\"shop\",\"cls\":\"CartTests\","
            "\"cd\":{\"className\":\"CartTests\",\"displayName\":\"CartTests\",\"methods\":[{\"methodName\":\"m1\"},"
            "{\"methodName\":\"m2\",\"displayName\":\"\",\"success\":false}]}}]}');\n");

  // A split report of one module fewer drops the other module's files;
  // a name the list holds that the layout never writes stays.
  fs::remove_all(tmp.path() / "ruv/shell");
  {
    // Adds the user's own file to the list, as if an earlier run had written it. The next report
    // must not delete a file merely because the list names it; the name must also be one the split
    // layout uses.
    std::ofstream list(tmp.path() / "ruv/split.files", std::ios::app);
    list << "split.notes.js\n";
  }
  ASSERT_EQ(RunRuv({"report", "-split"}, tmp.path()).exit_code, 0);
  std::vector<std::string> fewer = split_files;
  // Both the second module's split files and its input directory are gone from the expected
  // listing. The name split.notes.js stays in it, which is the check on the line added to the list
  // above.
  std::erase_if(fewer, [](const std::string& n) { return n.starts_with("split.1.") || n == "shell/"; });
  EXPECT_EQ(listing(tmp.path() / "ruv"), fewer);

  // Back to the default layout: its files as before, no split file left.
  tmp.WriteFile("ruv/shell/1.json", classFile("deploy", "Rollout", {true}));
  // The shell module was put back just above with the same content, so the inputs equal those of
  // the first run and its listing and python script can serve as the expected values.
  ASSERT_EQ(RunRuv({"report"}, tmp.path()).exit_code, 0);
  EXPECT_EQ(listing(tmp.path() / "ruv"), default_files);
  EXPECT_EQ(tmp.ReadFile("ruv/data.python-tests.jsonp"), default_python);
}

// The split layout replaces each of its files through a temporary file
// renamed over the name: a link planted under one of its names is
// replaced, and the file it points to keeps its bytes; no temporary file
// is left behind.
TEST(Report, SplitFilesReplaceLinksAndNeverWriteThroughThem) {
  TempDir tmp;
  // Also creates the ruv directory, which must exist before links can be made in it.
  tmp.WriteFile("ruv/python/1.json", classFile("shop", "CartTests", {true, false}));
  tmp.WriteFile("elsewhere.txt", "keep");
  // One name of each kind: the module list, a numbered data file and the list of split files. All
  // three links point at the same file, so a write through any one of them would change its text.
  for (const char* name : {"modules.jsonp", "split.0.classes.0.js", "split.files"}) {
    fs::create_symlink(tmp.path() / "elsewhere.txt", tmp.path() / "ruv" / name);
  }
  ASSERT_EQ(RunRuv({"report", "-split"}, tmp.path()).exit_code, 0);
  EXPECT_EQ(tmp.ReadFile("elsewhere.txt"), "keep");
  for (const char* name : {"modules.jsonp", "split.0.classes.0.js", "split.files"}) {
    SCOPED_TRACE(name);
    // The symlink_status call looks at the name itself. A plain status call would follow a link
    // left in place to elsewhere.txt, find a regular file there and pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp.path() / "ruv" / name)));
  }
  // Temporary files have names that start with a dot, and nothing else in this directory does, so
  // a dot name here would be one left behind.
  for (const std::string& name : listing(tmp.path() / "ruv")) EXPECT_FALSE(name.starts_with(".")) << name;
  EXPECT_TRUE(tmp.ReadFile("ruv/split.0.classes.0.js").starts_with("ruvSplit(\"0.classes.0\", '{"));
}

// A killed split report leaves its temporary files: the next report, of
// either layout, removes those of split names that no live run holds, and
// no other.
TEST(Report, EachLayoutRemovesTheSplitTemporariesAKilledRunLeft) {
  // The numbers 7 and 12 belong to no file that this one-module report writes: a leftover is
  // recognized by the form of its name, not by whether the current run would use that name.
  const std::vector<std::string> leftovers = {".modules.jsonp.tmp-a1b2c3", ".split.0.classes.7.js.tmp-Zz09aa",
                                              ".split.files.tmp-qwerty", ".split.12.methods.0.js.tmp-000000"};
  // Each name misses by one thing: split.notes.js and mine are not split names, "tmp-1" has a
  // shorter ending than the six characters of the leftovers, and the last has the right form but
  // is locked. The held file must stay last, because the code below takes it with kept.back().
  const std::vector<std::string> kept = {".split.notes.js.tmp-a1b2c3", ".mine.tmp-a1b2c3", ".split.0.index.0.js.tmp-1",
                                         ".split.0.index.0.js.tmp-held00"};
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "-split" : "default");
    TempDir tmp;
    tmp.WriteFile("ruv/python/1.json", classFile("shop", "CartTests", {true, false}));
    for (const std::string& name : leftovers) tmp.WriteFile("ruv/" + name, "left");
    for (const std::string& name : kept) tmp.WriteFile("ruv/" + name, "kept");
    // A live run's temporary: locked as CreateTemporaryFile locks it.
    const std::string held = (tmp.path() / "ruv" / kept.back()).string();
    // The close-on-exec flag keeps this descriptor out of the ruv process, so the lock belongs to
    // the test alone and ruv meets it as another process's lock.
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock has to be taken before the report starts and kept until it has ended. Closing the
    // descriptor releases it, so the close comes after RunRuv returns.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::vector<std::string> args = {"report"};
    if (split) args.push_back("-split");
    const ProcessResult run = RunRuv(args, tmp.path());
    ::close(fd);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Compares just the names with a leading dot, since the visible outputs differ between the two
    // layouts and are covered by other tests.
    std::vector<std::string> hidden;
    for (const std::string& name : listing(tmp.path() / "ruv")) {
      if (name.starts_with(".")) hidden.push_back(name);
    }
    std::vector<std::string> want = kept;
    // The list called kept has the held file last, for back(), while the listing is in byte order,
    // so a copy is sorted for the comparison.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(hidden, want);
  }
}

// Four records, the fourth a rerun of the first: it is counted in the
// module's line but adds nothing to the index.
TEST(Report, WritesTheWorkedExample) {
  TempDir tmp;
  // Gives two passed and one failed. The rerun in 4.json fails m1 of the same class; if it were
  // counted too, the shop package would show two failures instead of one.
  tmp.WriteFile("ruv/python/1.json", classFile("shop", "CartTests", {true, true, false}));
  // The method without an outcome counts as skipped and appears in the index without a "success"
  // key, which is how a skip differs from a failure there.
  tmp.WriteFile("ruv/python/2.json", classFile("auth", "LoginTests", {true, std::nullopt}));
  tmp.WriteFile("ruv/python/3.json", classFile("shop", "PayTests"));
  tmp.WriteFile("ruv/python/4.json", classFile("shop", "CartTests", {false}));

  const ProcessResult r = RunRuv({"report"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ruv report: wrote module 'python-tests' (4 classes)\n"
            "ruv report: viewer resources copied\n");

  // The packages are sorted by name, not by reading order: auth comes first although its record is
  // in the second file. A package's counts are the sums over its classes, so shop has 2 + 0 passed
  // and 1 + 0 failed.
  const std::string index = R"({
  "packages": [
    "auth",
    "shop"
  ],
  "indexData": {
    "auth": {
      "package": "auth",
      "passed": 1,
      "failed": 0,
      "skipped": 1,
      "classes": [
        {
          "name": "LoginTests",
          "displayName": "LoginTests",
          "passed": 1,
          "failed": 0,
          "skipped": 1
        }
      ]
    },
    "shop": {
      "package": "shop",
      "passed": 2,
      "failed": 1,
      "skipped": 0,
      "classes": [
        {
          "name": "CartTests",
          "displayName": "CartTests",
          "passed": 2,
          "failed": 1,
          "skipped": 0
        },
        {
          "name": "PayTests",
          "displayName": "PayTests",
          "passed": 0,
          "failed": 0,
          "skipped": 0
        }
      ]
    }
  },
  "classData": {
    "auth.LoginTests": {
      "packageName": "auth",
      "className": "LoginTests",
      "displayName": "LoginTests",
      "methods": [
        {
          "methodName": "m1",
          "displayName": "",
          "success": true
        },
        {
          "methodName": "m2",
          "displayName": ""
        }
      ]
    },
    "shop.CartTests": {
      "packageName": "shop",
      "className": "CartTests",
      "displayName": "CartTests",
      "methods": [
        {
          "methodName": "m1",
          "displayName": "",
          "success": true
        },
        {
          "methodName": "m2",
          "displayName": "",
          "success": true
        },
        {
          "methodName": "m3",
          "displayName": "",
          "success": false
        }
      ]
    },
    "shop.PayTests": {
      "packageName": "shop",
      "className": "PayTests",
      "displayName": "PayTests",
      "methods": []
    }
  }
})";
  // With a single module, its own script and the combined data.jsonp carry the same index text and
  // differ just in the function call wrapped around it.
  EXPECT_EQ(tmp.ReadFile("ruv/data.python-tests.jsonp"), "ruvAddModule(\"python-tests\", " + index + ");\n");
  EXPECT_EQ(tmp.ReadFile("ruv/data.jsonp"), "ruvCallback(" + index + ");\n");
  EXPECT_EQ(tmp.ReadFile("ruv/modules.jsonp"), "ruvModulesList([\"python-tests\"]);\n");
}

// Durations reach the data scripts as the files hold them: a file in the
// written form is kept as it was read, any other is decoded and written
// again in the fewest digits.
TEST(Report, CarriesDurationsIntoTheDataScripts) {
  struct Case {
    std::string class_name;
    std::string file;
    std::string entry;  // the class's entry in the scripts' classData
  };
  // This text already has the indentation and shortest-digit numbers that the report writes, so it
  // must pass through unchanged. The value 0.30000000000000004 would show any loss of digits if
  // the file were decoded and rounded.
  const std::string written_form = R"({
  "packageName": "p",
  "className": "A",
  "displayName": "A",
  "durationMs": 1234.567,
  "methods": [
    {
      "methodName": "m1",
      "displayName": "",
      "success": true,
      "durationMs": 0.001
    },
    {
      "methodName": "m2",
      "displayName": "",
      "durationMs": 0.30000000000000004
    }
  ]
}
)";
  // Class A is expected as its own text, merely indented. Class B is compact and has to be
  // rewritten: 1.5e3 becomes 1500, 12.50 becomes 12.5, and the null duration disappears, as if the
  // field had not been given.
  const Case cases[] = {
      {"A", written_form, nested(written_form)},
      {"B",
       R"({"packageName": "p", "className": "B", "displayName": "B", "durationMs": 1.5e3, "methods": [)"
       R"({"methodName": "m1", "displayName": "", "success": false, "durationMs": 12.50}, )"
       R"({"methodName": "m2", "displayName": "", "durationMs": null}]})",
       R"({
      "packageName": "p",
      "className": "B",
      "displayName": "B",
      "durationMs": 1500,
      "methods": [
        {
          "methodName": "m1",
          "displayName": "",
          "success": false,
          "durationMs": 12.5
        },
        {
          "methodName": "m2",
          "displayName": ""
        }
      ]
    })"},
  };
  TempDir tmp;
  std::string class_data;
  for (const Case& c : cases) {
    tmp.WriteFile("ruv/python/" + c.class_name + ".json", c.file);
    // Joins the entries with commas and leaves none after the last, to fit between the fixed
    // halves of the script below. The cases must stay in key order, "p.A" before "p.B", because
    // the text is compared as a whole.
    class_data += (class_data.empty() ? "" : ",\n") + ("    \"p." + c.class_name + "\": " + c.entry);
  }

  const ProcessResult r = RunRuv({"report"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The counts take one method from each class: m1 passes in A and fails in B, and m2 has no
  // outcome in either, which gives 1 passed, 1 failed and 2 skipped.
  EXPECT_EQ(tmp.ReadFile("ruv/data.jsonp"), R"(ruvCallback({
  "packages": [
    "p"
  ],
  "indexData": {
    "p": {
      "package": "p",
      "passed": 1,
      "failed": 1,
      "skipped": 2,
      "classes": [
        {
          "name": "A",
          "displayName": "A",
          "passed": 1,
          "failed": 0,
          "skipped": 1
        },
        {
          "name": "B",
          "displayName": "B",
          "passed": 0,
          "failed": 1,
          "skipped": 1
        }
      ]
    }
  },
  "classData": {
)" + class_data + R"(
  }
});
)");
}

// A duration that is no duration fails the report like any value of the
// wrong kind, naming the file and the field, before anything is written.
TEST(Report, BadDurationNamesTheFileAndTheField) {
  struct Case {
    std::string value;
    std::string err;
  };
  // The first four are valid JSON of an unfit value, so the message names the field. NaN is not
  // JSON at all, so parsing stops with a byte offset instead.
  const Case cases[] = {
      {"-1",
       "ruv report: reading ruv/m/x.json: cannot read negative number into duration field methods[0].durationMs\n"},
      {"1e999",
       "ruv report: reading ruv/m/x.json: cannot read out-of-range number into duration field methods[0].durationMs\n"},
      {"\"abc\"", "ruv report: reading ruv/m/x.json: cannot read string into duration field methods[0].durationMs\n"},
      {"true", "ruv report: reading ruv/m/x.json: cannot read boolean into duration field methods[0].durationMs\n"},
      {"NaN", "ruv report: reading ruv/m/x.json: invalid character 'N' looking for beginning of value at offset 66\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir tmp;
    // The text before the value is 66 bytes long, so NaN starts at offset 66 counted from zero, as
    // its message says. Any change to this prefix changes that number.
    tmp.WriteFile("ruv/m/x.json",
                  R"({"packageName": "p", "className": "C", "methods": [{"durationMs": )" + c.value + "}]}\n");
    const ProcessResult r = RunRuv({"report"}, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The module directory alone remains: no data script and no viewer file was written before the
    // error.
    EXPECT_EQ(listing(tmp.path() / "ruv"), std::vector<std::string>{"m/"});
  }
}

// Display names by the alias table; any directory is a module, whatever its
// name, while a link to one is not; a linked per-class file is read.
TEST(Report, NamesModulesByTheAliasTable) {
  TempDir tmp;
  // Written in byte order, which is the order of the console lines and the module list below: the
  // dot first, then capitals, then small letters. "Shell" is not "shell": it matches no alias and
  // is shown under its own name.
  const std::vector<std::string> dirs = {".cache", "Shell", "a b", "go-tests", "python", "shell"};
  for (const std::string& d : dirs) tmp.WriteFile("ruv/" + d + "/x.json", classFile("p", "C"));
  tmp.WriteFile("elsewhere.json", classFile("q", "Linked"));
  // Gives the python module a second record through a link to a file outside the report directory,
  // which is why its console line counts two classes while the others count one.
  fs::create_symlink(tmp.path() / "elsewhere.json", tmp.path() / "ruv/python/y.json");
  // The target is relative to the directory holding the link, so it resolves to ruv/python. If the
  // link were taken for a module, the python records would appear again under the name zlink.
  fs::create_directory_symlink("python", tmp.path() / "ruv/zlink");

  const ProcessResult r = RunRuv({"report", "-dir", "ruv"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ruv report: wrote module '.cache' (1 classes)\n"
            "ruv report: wrote module 'Shell' (1 classes)\n"
            "ruv report: wrote module 'a b' (1 classes)\n"
            "ruv report: wrote module 'go-tests' (1 classes)\n"
            "ruv report: wrote module 'python-tests' (2 classes)\n"
            "ruv report: wrote module 'shell-tests' (1 classes)\n"
            "ruv report: viewer resources copied\n");
  EXPECT_EQ(tmp.ReadFile("ruv/modules.jsonp"),
            "ruvModulesList([\".cache\", \"Shell\", \"a b\", \"go-tests\", \"python-tests\", \"shell-tests\"]);\n");
  EXPECT_EQ(tmp.ReadFile("ruv/data.a b.jsonp"), "ruvAddModule(\"a b\", " + singleClassIndex("p", "C") + ");\n");
  // The two dots are correct: "data." is followed by the module name ".cache" and then ".jsonp".
  EXPECT_EQ(tmp.ReadFile("ruv/data..cache.jsonp"), "ruvAddModule(\".cache\", " + singleClassIndex("p", "C") + ");\n");
  // The name zlink has no final slash because it is a link. The scripts are named after display
  // names and the directories keep their own, so data.python-tests.jsonp stands beside python/.
  EXPECT_EQ(listing(tmp.path() / "ruv"),
            (std::vector<std::string>{".cache/", "Shell/", "a b/", "data..cache.jsonp", "data.Shell.jsonp",
                                      "data.a b.jsonp", "data.go-tests.jsonp", "data.jsonp", "data.python-tests.jsonp",
                                      "data.shell-tests.jsonp", "go-tests/", "index.html", "modules.jsonp", "python/",
                                      "shell/", "viewer.css", "viewer.js", "zlink"}));
}

// "shell" sorts first and is shown as "shell-tests" too: the second module
// script replaces the first, the list names both, and in the combined index
// the class both hold comes from "shell".
TEST(Report, ShellAndShellTestsShareOneDisplayName) {
  TempDir tmp;
  tmp.WriteFile("ruv/shell/LoginTests.json", classFile("shell-tests", "LoginTests"));
  // The failed method is what tells the two records apart: both have the same package and class,
  // but this one counts one failure and the one from "shell" has no methods.
  tmp.WriteFile("ruv/shell-tests/LoginTests.json", classFile("shell-tests", "LoginTests", {false}));

  const ProcessResult r = RunRuv({"report"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "ruv report: wrote module 'shell-tests' (1 classes)\n"
            "ruv report: wrote module 'shell-tests' (1 classes)\n"
            "ruv report: viewer resources copied\n");
  EXPECT_EQ(tmp.ReadFile("ruv/modules.jsonp"), "ruvModulesList([\"shell-tests\", \"shell-tests\"]);\n");
  // The expected index has no methods and no failures, so it can come just from the record in
  // "shell", the first of the two modules to be read.
  EXPECT_EQ(tmp.ReadFile("ruv/data.jsonp"), "ruvCallback(" + singleClassIndex("shell-tests", "LoginTests") + ");\n");
  // The script under the shared name must hold the failure, which shows that it was written last
  // by the shell-tests directory.
  const std::string from_shell_tests = tmp.ReadFile("ruv/data.shell-tests.jsonp");
  EXPECT_NE(from_shell_tests.find("\"failed\": 1"), std::string::npos) << from_shell_tests;
  EXPECT_EQ(listing(tmp.path() / "ruv"),
            (std::vector<std::string>{"data.jsonp", "data.shell-tests.jsonp", "index.html", "modules.jsonp",
                                      "shell-tests/", "shell/", "viewer.css", "viewer.js"}));
}

// Gives the report a directory where no file counts as a record. It then succeeds silently and
// does not even install the viewer, though -clean still removes the outputs of an earlier run.
TEST(Report, WritesAndPrintsNothingWithoutRecords) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> want_left;
  };
  const Case cases[] = {
      {"without clean", {"report"}, {"data.jsonp", "empty/", "events/", "nested/", "notes.json", "upper/"}},
      {"with clean, earlier outputs go",
       {"report", "-clean"},
       {"empty/", "events/", "nested/", "notes.json", "upper/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    tmp.WriteFile("ruv/data.jsonp", "ruvCallback({});\n");
    // This is a valid record, but it lies directly in the report directory and not in a module's
    // subdirectory, so it is not read. It also outlasts -clean, which does not take .json files.
    tmp.WriteFile("ruv/notes.json", classFile("p", "NotAModule"));
    fs::create_directories(tmp.path() / "ruv/empty");
    tmp.WriteFile("ruv/events/LoginTests.events", "METHOD|a\nPASSED|\n");
    // A record one level too deep: the search does not go below a module's own directory.
    tmp.WriteFile("ruv/nested/deeper/x.json", classFile("p", "Nested"));
    // The extension is matched with its case, so X.JSON is not taken for a record.
    tmp.WriteFile("ruv/upper/X.JSON", classFile("p", "Upper"));

    const ProcessResult r = RunRuv(c.args, tmp.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing(tmp.path() / "ruv"), c.want_left);
  }
}

// Everything is read before anything is written: a bad file leaves the
// directory as the clean step left it.
TEST(Report, MalformedFileFailsBeforeAnythingIsWritten) {
  TempDir tmp;
  // Old outputs are planted so that the final listing can tell the steps apart: their absence
  // shows that the clean step ran, and the absence of new ones shows that writing never began.
  for (const char* old :
       {"data.jsonp", "data.python-tests.jsonp", "modules.jsonp", "index.html", "viewer.js", "viewer.css"}) {
    tmp.WriteFile(std::string("ruv/") + old, "old");
  }
  // A sound module that sorts before the bad one. If modules were written as they were read, its
  // script would already be there when python/b.json fails.
  tmp.WriteFile("ruv/a/ok.json", classFile("p", "Fine"));
  tmp.WriteFile("ruv/python/a.json", classFile("p", "Fine"));
  // An empty file is an error, reported as EOF, and not a record with no methods.
  tmp.WriteFile("ruv/python/b.json", "");

  // The directory is given with a needless "./" and extra slashes, while the error below shows the
  // tidied path ruv/python/b.json.
  const ProcessResult r = RunRuv({"report", "-clean", "-dir", "./ruv//"}, tmp.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ruv report: reading ruv/python/b.json: EOF\n");
  EXPECT_EQ(listing(tmp.path() / "ruv"), (std::vector<std::string>{"a/", "python/"}));
}

// Checks which names -clean takes: those ending in .jsonp, .js, .html or .css, in exact case,
// whatever kind of entry they are, and just in the report directory itself.
TEST(Report, CleanRemovesOutputsByNameInTheDirectoryOnly) {
  TempDir tmp;
  // Read as a wildcard pattern, this name would match the sibling rAxb: "r", "A" for the star, "x"
  // for the bracket and "b" for the question mark. The sibling's a.jsonp must survive, so the name
  // has to be taken literally.
  const std::string dir = "r*[x]?";
  // Includes the edge cases of matching by ending: a hidden file and a name that is nothing but
  // the ending are removed, while a capital HTML, a further .txt and plain .json are kept.
  for (const char* name :
       {"a.jsonp", ".hidden.css", "notes.js", "page.html", ".js", "keep.HTML", "keep.jsonp.txt", "keep.json"}) {
    tmp.WriteFile(dir + "/" + name, "old");
  }
  // An empty directory with an output's ending is removed like a file; the next test covers one
  // that is not empty.
  fs::create_directories(tmp.path() / dir / "empty.css");
  // The target does not exist, so a removal that first checked the target would miss this link.
  // The link itself must go.
  fs::create_symlink("nowhere", tmp.path() / dir / "dangling.js");
  tmp.WriteFile(dir + "/m/x.json", classFile("p", "C"));
  tmp.WriteFile("rAxb/a.jsonp", "a sibling that the pattern would match");

  const ProcessResult r = RunRuv({"report", "-clean", "-dir", dir}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listing(tmp.path() / dir),
            (std::vector<std::string>{"data.jsonp", "data.m.jsonp", "index.html", "keep.HTML", "keep.json",
                                      "keep.jsonp.txt", "m/", "modules.jsonp", "viewer.css", "viewer.js"}));
  EXPECT_EQ(tmp.ReadFile("rAxb/a.jsonp"), "a sibling that the pattern would match");
}

// A directory with an output's ending that still has something in it stops the report at the clean
// step. What was removed before it stays removed, and no module is written.
TEST(Report, CleanStopsAtADirectoryThatIsNotEmpty) {
  TempDir tmp;
  for (const char* name : {"a.jsonp", "b.html", "x.js/inside", "y.css"})
    tmp.WriteFile(std::string("ruv/") + name, "old");
  tmp.WriteFile("ruv/m/x.json", classFile("p", "C"));

  const ProcessResult r = RunRuv({"report", "-clean"}, tmp.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ruv report: clean ruv/x.js: remove ruv/x.js: directory not empty\n");
  // Removal goes in name order: a.jsonp and b.html are already gone when x.js fails, and y.css,
  // which comes after it, has not been touched.
  EXPECT_EQ(listing(tmp.path() / "ruv"), (std::vector<std::string>{"m/", "x.js/", "y.css"}));
}

// Walks a failure through each stage of a report: reading the directory, decoding a record,
// creating a data script and copying the viewer. Each case fixes the message, the console lines
// printed before the failure and the entries left behind.
TEST(Report, FailuresNameTheirStep) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void(const TempDir&)> setup;
    std::string err;
    std::string out;
    std::vector<std::string> left;  // entries of ruv afterwards
  };
  // Two modules, so that the cases failing late can show both scripts written and both console
  // lines printed before the error.
  const auto module = [](const TempDir& tmp) {
    tmp.WriteFile("ruv/m/x.json", classFile("p", "C"));
    tmp.WriteFile("ruv/n/x.json", classFile("p", "D"));
  };
  const Case cases[] = {
      {"missing directory, named as given",
       {"report", "-clean", "-dir", "./nope/"},
       [](const TempDir& tmp) { tmp.WriteFile("ruv/a.jsonp", "kept"); },
       "ruv report: reading ./nope/: open ./nope/: no such file or directory\n",
       "",
       {"a.jsonp"}},
      {"empty directory names no directory, not even the working one",
       {"report", "-clean", "-dir="},
       [](const TempDir& tmp) { tmp.WriteFile("ruv/b.jsonp", "kept"); },
       "ruv report: reading : open : no such file or directory\n",
       "",
       {"b.jsonp"}},
      {"a per-class file that is a bad value",
       {"report"},
       [](const TempDir& tmp) { tmp.WriteFile("ruv/m/x.json", R"({"className": 7})"); },
       "",  // the decoder's wording, checked by prefix below
       "",
       {"m/"}},
      {"a data script that cannot be created keeps the ones before it",
       {"report"},
       [&](const TempDir& tmp) {
         module(tmp);
         // A directory where the combined script should go makes opening it fail, whoever runs the
         // test; file permissions would not stop a root user.
         fs::create_directories(tmp.path() / "ruv/data.jsonp");
         // The module list comes after data.jsonp, so the failing run does not reach it. Planting
         // one shows that the failure does not remove the list already there; the check covers its
         // name, not its text.
         tmp.WriteFile("ruv/modules.jsonp", "earlier");
       },
       "ruv report: creating ruv/data.jsonp: open ruv/data.jsonp: is a directory\n",
       "ruv report: wrote module 'm' (1 classes)\nruv report: wrote module 'n' (1 classes)\n",
       {"data.jsonp/", "data.m.jsonp", "data.n.jsonp", "m/", "modules.jsonp", "n/"}},
      {"the viewer, after every data script",
       {"report"},
       [&](const TempDir& tmp) {
         module(tmp);
         // Makes viewer.js a directory. The viewer files go in the order index.html, viewer.js,
         // viewer.css, so the expected listing has the first but not the third.
         tmp.WriteFile("ruv/viewer.js/inside", "");
       },
       "ruv report: copying viewer: write viewer file ruv/viewer.js: open ruv/viewer.js: is a directory\n",
       "ruv report: wrote module 'm' (1 classes)\nruv report: wrote module 'n' (1 classes)\n",
       {"data.jsonp", "data.m.jsonp", "data.n.jsonp", "index.html", "m/", "modules.jsonp", "n/", "viewer.js/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // Lies in the working directory with a name -clean would take. If an empty -dir were treated
    // as the current directory, this file would be removed, which the last check of the loop would
    // catch.
    tmp.WriteFile("a.jsonp", "outside the report directory");
    c.setup(tmp);
    const ProcessResult r = RunRuv(c.args, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    // An empty expected message stands for the case whose exact wording is left open; there the
    // prefix with the step and the file is enough.
    if (c.err.empty()) {
      EXPECT_TRUE(r.err.starts_with("ruv report: reading ruv/m/x.json: ")) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(listing(tmp.path() / "ruv"), c.left);
    EXPECT_EQ(tmp.ReadFile("a.jsonp"), "outside the report directory");
  }
}

// Flag parsing ends at the first positional argument, so -clean after it is
// ignored; a module's script from an earlier run stays when not cleaning.
TEST(Report, DefaultsToRuvAndIgnoresPositionalArguments) {
  TempDir tmp;
  tmp.WriteFile("ruv/data.gone.jsonp", "from a module that has since gone");
  tmp.WriteFile("ruv/m/x.json", classFile("p", "C"));

  // Neither argument after the command has an effect: "out" does not become the report directory,
  // and -clean is not parsed as a flag. Had it been, data.gone.jsonp would be deleted.
  const ProcessResult r = RunRuv({"report", "out", "-clean"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tmp.ReadFile("ruv/data.gone.jsonp"), "from a module that has since gone");
  // The list comes from the modules found in this run, so the script left from the earlier module
  // is still on disk but not named here.
  EXPECT_EQ(tmp.ReadFile("ruv/modules.jsonp"), "ruvModulesList([\"m\"]);\n");
  EXPECT_FALSE(tmp.Exists("out"));
}

// Checks that help and flag mistakes print the same listing to the error stream, leaving standard
// output empty. Asking for help exits with 0, a mistake with 2 and one line ahead of the listing.
TEST(Report, FlagErrorsAndHelpPrintTheListing) {
  // The whole text is compared, so adding a flag or rewording its help or default means changing
  // it here too. The flags are in alphabetical order, and each description line starts with four
  // spaces and a tab.
  const std::string usage =
      "Usage of report:\n"
      "  -clean\n"
      "    \tremove existing output files before regenerating\n"
      "  -dir string\n"
      "    \treport directory (contains <module>/ subdirs) (default \"ruv\")\n"
      "  -history string\n"
      "    \thistory file: read, then rewritten with this run\n"
      "  -history-reset\n"
      "    \tstart a new history, ignoring what the history file holds\n"
      "  -history-runs string\n"
      "    \truns the history keeps, this one included (default \"30\")\n"
      "  -label string\n"
      "    \tthis run's label in the history (a commit, a build number)\n"
      "  -split\n"
      "    \twrite data the viewer loads as views need it (for large reports)\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"report", "-h"}, 0, usage},
      {{"report", "--help"}, 0, usage},
      {{"report", "-dir"}, 2, "flag needs an argument: -dir\n" + usage},
      {{"report", "-x"}, 2, "flag provided but not defined: -x\n" + usage},
  };
  // One directory serves all the cases because none of them may write anything; the check after
  // the loop confirms that it is still empty.
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = RunRuv(c.args, tmp.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace ruv::testing
