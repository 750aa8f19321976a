// Writes a realistic report directory for timing `ruv report`: several
// modules of per-class JSON files, classes with 1 to 10 methods, steps with
// details, failure texts shaped like stack traces, set-up values and sample
// tables, and a few classes that two modules share.
//
// usage: make_report_corpus DIR MEGABYTES [SEED]
// The same arguments always give the same files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../corpus_text.h"
#include "base/file.h"
#include "report/per_class_json.h"

namespace {

using ruv::bench::kAreas;
using ruv::bench::kDomains;
using ruv::bench::kNouns;
using ruv::bench::kVerbs;
using ruv::bench::RandomText;
using ruv::report::LabelJSON;
using ruv::report::MethodJSON;
using ruv::report::PerClassJSON;

const char* const kModules[] = {"python", "shell", "go-tests", "java-unit", "e2e-browser"};
const char* const kSteps[] = {"GIVEN", "WHEN", "THEN", "AND"};

class Corpus : public RandomText {
 public:
  explicit Corpus(uint64_t seed) : RandomText(seed) {}

  std::string trace(const std::string& package, const std::string& method) {
    std::string t = "AssertionError: expected " + std::to_string(below(1000)) + " but was " +
                    std::to_string(below(1000)) + "\n";
    const size_t frames = 3 + below(20);
    for (size_t i = 0; i < frames; ++i) {
      t += "    at " + package + "." + pick(kNouns) + "." + pick(kVerbs) + "(" + pick(kNouns) + "_" +
           std::to_string(below(50)) + ".src:" + std::to_string(1 + below(900)) + ")\n";
    }
    t += "    in " + method;
    return t;
  }

  MethodJSON method(const std::string& package, size_t index) {
    MethodJSON m;
    m.MethodName = std::string("test_") + pick(kVerbs) + "_" + pick(kNouns) + "_" + std::to_string(index);
    m.DisplayName = sentence(3 + below(6));
    const size_t outcome = below(100);
    if (outcome < 85) {
      m.Success = true;
    } else if (outcome < 95) {
      m.Success = false;
      m.ExceptionText = trace(package, m.MethodName);
    }  // else skipped: no outcome
    const size_t steps = below(6);
    for (size_t i = 0; i < steps; ++i) {
      LabelJSON label{.Type = i == 0 ? "GIVEN" : pick(kSteps), .Text = sentence(4 + below(8)), .Details = {}};
      if (chance(0.1)) label.Details = {sentence(5), sentence(6)};
      m.Labels.push_back(std::move(label));
    }
    if (chance(0.05)) {
      ruv::report::SampleData table;
      table.Columns = std::vector<std::string>{"input", "expected", "actual"};
      table.Rows.emplace();
      for (size_t r = 0, rows = 2 + below(8); r < rows; ++r) {
        table.Rows->push_back(std::vector<std::string>{std::to_string(below(10000)), std::to_string(below(100)),
                                                       std::to_string(below(100))});
      }
      m.SampleData = std::move(table);
    }
    return m;
  }

  PerClassJSON record(size_t serial) {
    PerClassJSON r;
    r.PackageName = std::string("com.acme.") + pick(kDomains) + "." + pick(kAreas);
    r.ClassName = std::string(pick(kNouns)) + pick(kVerbs) + "Tests" + std::to_string(serial);
    r.DisplayName = sentence(2 + below(4));
    if (chance(0.3)) {
      for (size_t i = 0, n = 2 + below(4); i < n; ++i) r.SetupData[pick(kNouns) + std::to_string(i)] = sentence(3);
    }
    if (chance(0.02)) {
      r.Success = false;
      r.ExceptionText = trace(r.PackageName, "setUpClass");
    }
    r.Methods.emplace();
    for (size_t i = 0, n = 1 + below(10); i < n; ++i) r.Methods->push_back(method(r.PackageName, i));
    return r;
  }
};

bool writeRecord(const std::string& path, const PerClassJSON& record, size_t& bytes) {
  auto file = ruv::base::File::Create(path);
  if (!file) {
    std::fprintf(stderr, "make_report_corpus: %s\n", file.error().message().c_str());
    return false;
  }
  ruv::base::StringSink text;
  (void)ruv::report::WritePerClassJSON(text, record);
  bytes += text.text().size();
  if (auto written = file->Write(text.text()); !written) {
    std::fprintf(stderr, "make_report_corpus: %s\n", written.error().message().c_str());
    return false;
  }
  return file->Close().has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_report_corpus DIR MEGABYTES [SEED]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const size_t target = static_cast<size_t>(std::atof(argv[2]) * 1e6);
  Corpus corpus(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);

  for (const char* module : kModules) std::filesystem::create_directories(dir / module);
  size_t bytes = 0;
  size_t classes = 0;
  const size_t module_count = std::size(kModules);
  PerClassJSON previous;
  size_t previous_module = 0;
  while (bytes < target) {
    // About one class in a hundred also ran in another module: the same class key again.
    const bool repeat = classes > 0 && corpus.chance(0.01);
    const size_t module = repeat ? (previous_module + 1 + corpus.below(module_count - 1)) % module_count
                                 : corpus.below(module_count);
    const PerClassJSON record = repeat ? previous : corpus.record(classes);
    const std::string name = record.PackageName + "." + record.ClassName + ".json";
    if (!writeRecord((dir / kModules[module] / name).string(), record, bytes)) return 1;
    previous = record;
    previous_module = module;
    ++classes;
  }
  std::printf("make_report_corpus: %zu classes, %zu bytes in %s\n", classes, bytes, dir.c_str());
  return 0;
}
