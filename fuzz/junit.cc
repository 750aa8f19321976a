// The JUnit reader and the class file names on arbitrary documents. Reading
// never crashes and gives the same result twice, and the same again when
// a UTF-8 document arrives in small pieces; every test case reaches
// the sink as one method of a class it named before; steps are only the
// kinds the reader makes, times never negative, sample data only pairs of
// a name and a value; and the file names of the classes seen are
// distinct, short enough, and stay inside the module directory.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "junit/class_file_name.h"
#include "junit/read_junit.h"

namespace {

using ruv::report::MethodJSON;

struct Seen {
  std::vector<std::pair<std::string, std::string>> classes;
  std::vector<std::pair<size_t, MethodJSON>> methods;
  std::vector<std::pair<size_t, std::pair<std::string, std::string>>> setup;
  std::vector<std::pair<size_t, double>> durations;
  bool operator==(const Seen&) const = default;
};

class CheckingSink : public ruv::junit::JUnitSink {
 public:
  size_t ClassId(std::string_view package, std::string_view className) override {
    const auto key = std::make_pair(std::string(package), std::string(className));
    auto [it, added] = ids_.try_emplace(key, seen.classes.size());
    if (added) seen.classes.push_back(key);
    return it->second;
  }
  void Setup(size_t id, std::string_view name, std::string_view value) override {
    FUZZ_CHECK(id < seen.classes.size());
    seen.setup.push_back({id, {std::string(name), std::string(value)}});
  }
  void ClassDuration(size_t id, double ms) override {
    FUZZ_CHECK(id < seen.classes.size());
    FUZZ_CHECK(std::isfinite(ms) && ms >= 0);
    seen.durations.emplace_back(id, ms);
  }
  void Method(size_t id, const MethodJSON& method) override {
    FUZZ_CHECK(id < seen.classes.size());
    // The display name differs only where the runner wrote one of its own
    // (the JUnit 5 console launcher's "display-name:" lines).
    FUZZ_CHECK(!method.DisplayName.empty() || method.MethodName.empty());
    if (method.DurationMs) FUZZ_CHECK(std::isfinite(*method.DurationMs) && *method.DurationMs >= 0);
    // Sample data only from a test case's own properties: a name and a value each.
    if (method.SampleData) {
      FUZZ_CHECK(method.SampleData->Columns == std::vector<std::string>({"Name", "Value"}));
      FUZZ_CHECK(method.SampleData->Rows && !method.SampleData->Rows->empty());
      for (const auto& row : *method.SampleData->Rows) FUZZ_CHECK(row && row->size() == 2);
    }
    if (method.Success != false) FUZZ_CHECK(method.ExceptionText.empty());
    for (const auto& label : method.Labels) {
      FUZZ_CHECK(label.Type == "SKIPPED" || label.Type == "STDOUT" || label.Type == "STDERR" || label.Type == "FLAKY" ||
                 label.Type == "WARNING");
      FUZZ_CHECK(label.Text.find('\n') == std::string::npos);
      for (const std::string& detail : label.Details) FUZZ_CHECK(detail.find('\n') == std::string::npos);
    }
    seen.methods.emplace_back(id, method);
  }

  Seen seen;

 private:
  std::map<std::pair<std::string, std::string>, size_t> ids_;
};

// Hands out at most step bytes per read, so that references and UTF-8
// sequences straddle reads; with varying set, each read's size differs
// from the last, from 1 to 11 bytes, so that no construct keeps one
// place relative to where reads end.
class PieceSource : public ruv::base::ByteSource {
 public:
  PieceSource(std::string_view text, size_t step, bool varying) : text_(text), step_(step), varying_(varying) {}
  ruv::base::Result<size_t> Read(char* buf, size_t size) override {
    const size_t n = text_.copy(buf, std::min(size, step_));
    text_.remove_prefix(n);
    if (varying_) step_ = (step_ * 5 + 3) % 11 + 1;
    return n;
  }

 private:
  std::string_view text_;
  size_t step_;
  bool varying_;
};

std::pair<bool, Seen> read(std::string_view content, size_t step, bool varying = false) {
  PieceSource in(content, step, varying);
  CheckingSink sink;
  const bool ok = ruv::junit::ReadJUnit(in, sink).has_value();
  return {ok, std::move(sink.seen)};
}

// libxml2 converts a document in another encoding a piece at a time, and
// where a conversion fails then depends on where the pieces end. Documents
// that declare no encoding, or UTF-8, read the same in any pieces.
bool readsInPieces(std::string_view content) {
  const size_t at = content.find("encoding");
  if (at == std::string_view::npos) return true;
  const std::string_view value = content.substr(at, 16);
  return value.find("UTF-8") != std::string_view::npos || value.find("utf-8") != std::string_view::npos;
}

void checkFileNames(const Seen& seen) {
  std::set<std::string> names;
  for (const auto& [package, className] : seen.classes) {
    const std::string name = ruv::junit::ClassFileName(package, className);
    FUZZ_CHECK(name.size() <= ruv::junit::kMaxFileNameBytes);
    FUZZ_CHECK(name.ends_with(".json"));
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    FUZZ_CHECK(names.insert(name).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto first = read(content, content.size() + 1);
  const auto second = read(content, readsInPieces(content) ? 1 + size % 7 : content.size() + 1);
  // What the sink saw of a document that fails is thrown away whole (the
  // importer writes nothing of a failing file), and where in it the parser
  // stops depends on the pieces; of a document that is read, all is the same.
  FUZZ_CHECK(first.first == second.first);
  if (first.first) FUZZ_CHECK(first.second == second.second);
  if (readsInPieces(content)) {
    const auto third = read(content, 1 + size % 11, true);
    FUZZ_CHECK(first.first == third.first);
    if (first.first) FUZZ_CHECK(first.second == third.second);
  }
  // Without test cases, only a suite's own failures make methods (the
  // .NET formats name theirs otherwise).
  if (content.find("testcase") == std::string_view::npos && content.find("TestRun") == std::string_view::npos &&
      content.find("test-run") == std::string_view::npos && content.find("assemblies") == std::string_view::npos) {
    for (const auto& [id, method] : first.second.methods) FUZZ_CHECK(method.MethodName == "(suite)");
  }
  checkFileNames(first.second);
  // The names of the classes as the file gives them, and the same names
  // with bytes that must be escaped, never share a file.
  Seen shifted = first.second;
  for (auto& [package, className] : shifted.classes) {
    package += "/.";
    className += "%~";
  }
  shifted.classes.insert(shifted.classes.end(), first.second.classes.begin(), first.second.classes.end());
  checkFileNames(shifted);
  return 0;
}
