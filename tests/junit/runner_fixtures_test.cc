// What the reader makes of files written by real test runners: every
// class, method, outcome, time, step and property of each file in
// testdata/runners, as a text compared whole with the file's ".want".
// RUV_UPDATE_WANT=1 rewrites the ".want" files, to be reviewed in the diff.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "junit/read_junit.h"

namespace ruv::junit {
namespace {

namespace fs = std::filesystem;

const fs::path kRunners = fs::path(RUV_SOURCE_DIR) / "tests/junit/testdata/runners";

// With no precision given, to_chars picks the shortest text that reads back as the same double and
// ignores the locale: 1500.0 becomes "1500" and 0.25 becomes "0.25". That keeps the wanted files
// the same from machine to machine.
std::string number(double d) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, end);
}

// Writes one line per class, set-up value, class time and method as the
// reader hands them over, classes in the order first named.
class SummarySink : public JUnitSink {
 public:
  size_t ClassId(std::string_view package, std::string_view className) override {
    const std::string key = std::string(package) + '\n' + std::string(className);
    auto [it, added] = ids_.try_emplace(key, lines_.size());
    if (added) lines_.push_back({"class [" + std::string(package) + "] [" + std::string(className) + "]"});
    return it->second;
  }
  void Setup(size_t id, std::string_view name, std::string_view value) override {
    std::string first(value.substr(0, value.find('\n')));
    lines_[id].push_back("  setup " + std::string(name) + " = " + first.substr(0, 60));
  }
  void ClassDuration(size_t id, double ms) override { lines_[id].push_back("  class time " + number(ms) + " ms"); }
  void Method(size_t id, const report::MethodJSON& m) override {
    std::string line = "  method " + m.MethodName + " | ";
    if (m.DisplayName != m.MethodName) line += "shown as " + m.DisplayName + " | ";
    line += !m.Success ? "skipped" : *m.Success ? "passed" : "failed";
    line += " | " + (m.DurationMs ? number(*m.DurationMs) + " ms" : std::string("no time"));
    std::vector<std::string> more;
    if (!m.ExceptionText.empty()) {
      const std::string first = m.ExceptionText.substr(0, m.ExceptionText.find('\n'));
      more.push_back("    exception " + first.substr(0, 100));
    }
    for (const report::LabelJSON& label : m.Labels) {
      more.push_back("    step " + label.Type + ": " + label.Text.substr(0, 60) + " (+" +
                     std::to_string(label.Details.size()) + " lines)");
      if (label.Type == "FLAKY") {
        for (const std::string& detail : label.Details) more.push_back("      " + detail.substr(0, 100));
      }
    }
    if (m.SampleData && m.SampleData->Rows) {
      for (const auto& row : *m.SampleData->Rows) {
        if (row && row->size() == 2) more.push_back("    property " + (*row)[0] + " = " + (*row)[1]);
      }
    }
    lines_[id].push_back(line);
    lines_[id].insert(lines_[id].end(), more.begin(), more.end());
  }

  std::string text() const {
    std::string out;
    for (const auto& cls : lines_) {
      for (const std::string& line : cls) out += line + "\n";
    }
    return out;
  }

 private:
  std::map<std::string, size_t> ids_;
  // Indexed by the ids from ClassId, and the source of the output order, since ids_ sorts by key.
  std::vector<std::vector<std::string>> lines_;
};

// Binary mode keeps line endings as stored. A file that can't be opened reads as empty, so a
// missing ".want" shows up as a mismatch.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunnerFixtures, EachRunnersFileReadsAsItsUsersExpect) {
  const bool update = std::getenv("RUV_UPDATE_WANT") != nullptr;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kRunners)) {
    // TRX files end in ".trx"; the reader tells every format by its root.
    if (entry.path().extension() == ".xml" || entry.path().extension() == ".trx") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 12u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    auto in = base::File::OpenForReading(file.string());
    ASSERT_TRUE(in) << in.error().message();
    SummarySink sink;
    auto read = ReadJUnit(*in, sink);
    ASSERT_TRUE(read) << read.error().message();
    fs::path want = file;
    want.replace_extension(".want");
    if (update) {
      std::ofstream(want, std::ios::binary) << sink.text();
      continue;
    }
    EXPECT_EQ(sink.text(), readWhole(want));
  }
}

}  // namespace
}  // namespace ruv::junit
