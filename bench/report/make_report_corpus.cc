// Writes a realistic report directory for timing `ruv report`: several
// modules of per-class JSON files, classes with 1 to 10 methods, steps with
// details, failure texts shaped like stack traces, set-up values and sample
// tables, and a few classes that two modules share.
//
// usage: make_report_corpus [-lean] [-durations] [-events] [-one] DIR MEGABYTES [SEED]
//   -lean    methods without steps, failure texts or sample data: many
//            methods in few bytes (a corpus of a million methods)
//   -durations  a duration on every method and class, in milliseconds to
//            the microsecond, as imported JUnit results have them; the
//            classes are otherwise the same as without
//   -events  the same classes as event logs (NAME.events) in DIR itself,
//            for timing `ruv convert`, a few classes a log (about 10,000
//            logs for 50 MB); with -one, all of them in one log
// The same arguments always give the same files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../corpus_text.h"
#include "base/file.h"
#include "record/per_class_json.h"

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
  Corpus(uint64_t seed, bool lean, bool durations)
      : RandomText(seed), lean_(lean), durations_(durations), duration_rng_(seed) {}

  std::string trace(const std::string& package, const std::string& method) {
    std::string t =
        "AssertionError: expected " + std::to_string(below(1000)) + " but was " + std::to_string(below(1000)) + "\n";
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
    if (lean_) {
      if (outcome < 90) m.Success = outcome >= 5;
      return m;
    }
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
    if (durations_) {
      // Drawn apart, so that the classes stay those of the corpus without.
      int64_t total_us = 0;
      for (MethodJSON& m : *r.Methods) {
        const int64_t us = std::uniform_int_distribution<int64_t>(0, 5'000'000)(duration_rng_);
        total_us += us;
        m.DurationMs = static_cast<double>(us) / 1000;
      }
      r.DurationMs = static_cast<double>(total_us) / 1000;
    }
    return r;
  }

 private:
  bool lean_;
  bool durations_;
  std::mt19937_64 duration_rng_;
};

// The event log lines that convert back into the record's methods and
// set-up values (in the package "shell-tests", named after the file).
void appendEvents(std::string& out, const PerClassJSON& record) {
  for (const auto& [name, value] : record.SetupData) out += "SETUP|" + name + "|" + value + "\n";
  if (!record.Methods) return;
  for (const MethodJSON& m : *record.Methods) {
    out += "METHOD|" + m.MethodName + "|" + m.DisplayName + "\n";
    for (const LabelJSON& label : m.Labels) out += label.Type + "|" + label.Text + "\n";
    if (m.Success == true) {
      out += "PASSED|\n";
    } else if (m.Success == false) {
      // The first line of the failure text is the message, the rest its error output.
      std::string_view text = m.ExceptionText.empty() ? std::string_view("failed") : std::string_view(m.ExceptionText);
      size_t lf = text.find('\n');
      out += "FAILED|" + std::string(text.substr(0, lf)) + "\n";
      while (lf != std::string_view::npos) {
        text.remove_prefix(lf + 1);
        lf = text.find('\n');
        if (lf != 0 && !text.empty()) out += "STDERR|" + std::string(text.substr(0, lf)) + "\n";
      }
    } else {
      out += "SKIPPED|\n";
    }
  }
}

bool writeText(const std::string& path, std::string_view text) {
  auto file = ruv::base::File::Create(path);
  if (!file) {
    std::fprintf(stderr, "make_report_corpus: %s\n", file.error().message().c_str());
    return false;
  }
  if (auto written = file->Write(text); !written) {
    std::fprintf(stderr, "make_report_corpus: %s\n", written.error().message().c_str());
    return false;
  }
  return file->Close().has_value();
}

bool writeRecord(const std::string& path, const PerClassJSON& record, size_t& bytes) {
  ruv::base::StringSink text;
  (void)ruv::report::WritePerClassJSON(text, record);
  bytes += text.text().size();
  return writeText(path, text.text());
}

// A shell test run's log holds the methods of a few of the corpus's
// classes: logs of about this size give about 10,000 logs for 50 MB.
constexpr size_t kEventLogBytes = 3600;

// Event logs of about target bytes in dir, each named after its first class
// and gathering classes until it holds kEventLogBytes; with one, every
// class's methods in the single log big.events.
int writeEventLogs(const std::filesystem::path& dir, size_t target, bool one, Corpus& corpus) {
  std::filesystem::create_directories(dir);
  std::string text;
  std::string name = "big";
  size_t bytes = 0;
  size_t classes = 0;
  size_t logs = 0;
  auto writeLog = [&] {
    ++logs;
    const bool written = writeText((dir / (name + ".events")).string(), text);
    text.clear();
    return written;
  };
  while (bytes < target) {
    const PerClassJSON record = corpus.record(classes++);
    if (!one && text.empty()) name = record.ClassName;
    const size_t before = text.size();
    appendEvents(text, record);
    bytes += text.size() - before;
    if (!one && text.size() >= kEventLogBytes && !writeLog()) return 1;
  }
  if (!text.empty() && !writeLog()) return 1;
  std::printf("make_report_corpus: %zu classes, %zu bytes in %zu event logs in %s\n", classes, bytes, logs,
              dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool lean = false;
  bool durations = false;
  bool events = false;
  bool one = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    const std::string_view flag = argv[arg];
    lean |= flag == "-lean";
    durations |= flag == "-durations";
    events |= flag == "-events";
    one |= flag == "-one";
  }
  if (argc - arg < 2) {
    std::fprintf(stderr, "usage: make_report_corpus [-lean] [-durations] [-events] [-one] DIR MEGABYTES [SEED]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[arg];
  const size_t target = static_cast<size_t>(std::atof(argv[arg + 1]) * 1e6);
  Corpus corpus(argc - arg > 2 ? std::strtoull(argv[arg + 2], nullptr, 10) : 1, lean, durations);
  if (events) return writeEventLogs(dir, target, one, corpus);

  for (const char* module : kModules) std::filesystem::create_directories(dir / module);
  size_t bytes = 0;
  size_t classes = 0;
  const size_t module_count = std::size(kModules);
  PerClassJSON previous;
  size_t previous_module = 0;
  while (bytes < target) {
    // About one class in a hundred also ran in another module: the same class key again.
    const bool repeat = classes > 0 && corpus.chance(0.01);
    const size_t module =
        repeat ? (previous_module + 1 + corpus.below(module_count - 1)) % module_count : corpus.below(module_count);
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
