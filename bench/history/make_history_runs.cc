// Writes one run of a report directory that changes a little from run to
// run, for timing `ruv report -history` over a window of runs: the same
// classes and methods in every run, most passing every time, some failing
// every time, some flaky, a few breaking for one run, and durations that
// vary around each method's own (most of them a few milliseconds, a few
// percent over fifty).
//
// usage: make_history_runs DIR CLASSES RUN [SEED]
//        make_history_runs -history FILE CLASSES RUNS [SEED]
// The first rewrites every per-class file of DIR's modules for run RUN; the
// same arguments always give the same files. The second writes the history
// file that `ruv report -history FILE -history-runs RUNS+1` would leave
// after runs 1 to RUNS, through the same analyses, without writing the runs'
// files and reports (at a million methods these take minutes a run).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "../corpus_text.h"
#include "base/output_file.h"
#include "history/history.h"
#include "record/per_class_json.h"
#include "reference/history.h"
#include "report/aggregate.h"
#include "report/report_dir.h"

namespace {

using ruv::report::MethodJSON;
using ruv::report::PerClassJSON;

const char* const kModules[] = {"python", "shell", "go-tests", "java-unit", "e2e-browser"};

// A class as every run has it, and what this run makes of it.
PerClassJSON record(uint64_t seed, size_t serial, size_t run) {
  ruv::bench::RandomText fixed(seed * 1'000'003 + serial);
  std::uniform_real_distribution<double> unit(0, 1);
  PerClassJSON r;
  r.PackageName = std::string("com.acme.") + fixed.pick(ruv::bench::kDomains) + "." + fixed.pick(ruv::bench::kAreas);
  r.ClassName =
      std::string(fixed.pick(ruv::bench::kNouns)) + fixed.pick(ruv::bench::kVerbs) + "Tests" + std::to_string(serial);
  r.DisplayName = fixed.sentence(2 + fixed.below(4));
  r.Methods.emplace();
  for (size_t i = 0, n = 1 + fixed.below(10); i < n; ++i) {
    MethodJSON m;
    m.MethodName = std::string("test_") + fixed.pick(ruv::bench::kVerbs) + "_" + fixed.pick(ruv::bench::kNouns) + "_" +
                   std::to_string(i);
    m.DisplayName = fixed.sentence(3 + fixed.below(6));
    const size_t kind = fixed.below(1000);
    // Log-normal around 3 ms: about 2% of methods take 50 ms or more.
    std::mt19937_64 own(seed * 31 + serial * 1'000'003 + i);
    const double typical = std::exp(std::log(3.0) + 1.2 * std::normal_distribution<double>(0, 1)(own));
    std::mt19937_64 varying(seed * 7'777'777 + serial * 100'003 + i * 1'000'000'007 + run);
    if (kind < 100) {
      // skipped: no outcome
    } else if (kind < 130) {
      m.Success = false;  // fails every run
    } else if (kind < 135) {
      m.Success = unit(varying) >= 0.3;  // flaky
    } else {
      m.Success = unit(varying) >= 0.001;  // breaks now and then for a run
    }
    if (m.Success) m.DurationMs = std::round(typical * (0.8 + 0.45 * unit(varying)) * 1000) / 1000;
    r.Methods->push_back(std::move(m));
  }
  return r;
}

// The runs 1 to runs through the analyses, as the report command makes them:
// modules in directory name order, classes by class key.
int writeHistory(const char* path, size_t classes, size_t runs, uint64_t seed) {
  const size_t modules = std::size(kModules);
  std::vector<size_t> order(modules);
  for (size_t i = 0; i < modules; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](size_t a, size_t b) { return std::string_view(kModules[a]) < std::string_view(kModules[b]); });
  ruv::report::History history;
  for (size_t run = 1; run <= runs; ++run) {
    std::vector<ruv::report::CurrentClass> current;
    for (size_t module : order) {
      const size_t begin = current.size();
      for (size_t serial = module; serial < classes; serial += modules) {
        const PerClassJSON r = record(seed, serial, run);
        ruv::report::CurrentClass& c = current.emplace_back();
        c.module = ruv::report::ModuleDisplayName(kModules[module]);
        c.class_key = ruv::report::ClassKey(r.PackageName, r.ClassName);
        for (const MethodJSON& m : *r.Methods) {
          c.methods.push_back({.name = m.MethodName,
                               .outcome = !m.Success   ? ruv::report::kSkipped
                                          : *m.Success ? ruv::report::kPassed
                                                       : ruv::report::kFailed,
                               .flaky_step = false,
                               .duration_ms = m.DurationMs});
        }
        ruv::report::HoldNames(c.methods, c.names);  // the record goes
      }
      std::sort(current.begin() + static_cast<std::ptrdiff_t>(begin), current.end(),
                [](const auto& a, const auto& b) { return a.class_key < b.class_key; });
    }
    const std::string label = "run " + std::to_string(run);
    ruv::report::HistoryAnalysis analysis = AnalyseRun(
        std::move(history), current, ruv::report::MakeRun(current, ruv::report::HistoryTime(0), label), runs + 1);
    history = std::move(analysis.next);
  }
  if (auto written = ruv::report::WriteHistoryFile(path, history); !written) {
    std::fprintf(stderr, "make_history_runs: %s\n", written.error().message().c_str());
    return 1;
  }
  std::printf("make_history_runs: history of %zu runs in %s\n", runs, path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string_view(argv[1]) == "-history") {
    return writeHistory(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10),
                        argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1);
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_history_runs DIR CLASSES RUN [SEED] | -history FILE CLASSES RUNS [SEED]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const size_t classes = std::strtoull(argv[2], nullptr, 10);
  const size_t run = std::strtoull(argv[3], nullptr, 10);
  const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  for (const char* module : kModules) std::filesystem::create_directories(dir / module);
  size_t methods = 0;
  for (size_t serial = 0; serial < classes; ++serial) {
    const PerClassJSON r = record(seed, serial, run);
    methods += r.Methods->size();
    const std::string path =
        (dir / kModules[serial % std::size(kModules)] / (r.PackageName + "." + r.ClassName + ".json")).string();
    auto written = ruv::base::writeToFile(path, [&](ruv::base::ByteSink& out) { return WritePerClassJSON(out, r); });
    if (!written) {
      std::fprintf(stderr, "make_history_runs: %s\n", written.error().message().c_str());
      return 1;
    }
  }
  std::printf("make_history_runs: run %zu, %zu classes, %zu methods in %s\n", run, classes, methods, dir.c_str());
  return 0;
}
