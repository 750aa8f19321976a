// Event-log conversion speed, as convert runs it: MB/s of reading a log
// through EventLog and writing its JSON text, on a realistic generated log,
// beside the bare cost of reading the same file and of splitting it into
// lines; and the time per step of a log of one method with millions of
// steps, which must stay flat as the log grows. Rates are per CPU second,
// so other work on the machine skews them less.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "base/file.h"
#include "base/stream.h"
#include "events/event_file.h"
#include "events/event_log.h"
#include "events/line_reader.h"

namespace {

// Generated logs live in one temporary directory, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ruv-events-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }

  // Writes the log once under name and returns its path.
  const std::string& log(const std::string& name, std::string (*generate)(size_t), size_t arg) {
    auto it = paths_.find(name);
    if (it != paths_.end()) return it->second;
    const std::string path = dir_ + "/" + name + ".events";
    const std::string content = generate(arg);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
      std::abort();
    }
    return paths_.emplace(name, path).first->second;
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> paths_;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// A shell test run's log of about `bytes` bytes: set-up values, methods of
// three to eight steps, most passed, some failed with standard error output,
// some skipped, a few written twice.
std::string realisticLog(size_t bytes) {
  static const char* const kWords[] = {"user",  "account", "dashboard", "login",  "password", "banner", "session",
                                       "token", "expired", "shows",     "opens",  "clicks",   "enters", "valid",
                                       "the",   "a",       "settings",  "report", "page",     "error"};
  std::mt19937 rng(42);
  const auto words = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += kWords[rng() % std::size(kWords)];
    }
    return s;
  };
  static const char* const kSteps[] = {"GIVEN", "WHEN", "THEN", "AND"};
  std::string log;
  log.reserve(bytes + 4096);
  for (int i = 0; i < 5; ++i) log += "SETUP|env_" + std::to_string(i) + "|" + words(3) + "|" + words(2) + "\n";
  for (int m = 0; log.size() < bytes; ++m) {
    std::string name = "test_" + words(2) + "_" + std::to_string(m % 997 == 0 ? 0 : m);
    std::replace(name.begin(), name.end(), ' ', '_');
    log += "METHOD|" + name + (rng() % 2 ? "|" + words(5) : "") + "\n";
    const int steps = 3 + static_cast<int>(rng() % 6);
    for (int s = 0; s < steps; ++s) log += std::string(kSteps[std::min(s, 3)]) + "|" + words(4 + rng() % 6) + "\n";
    switch (rng() % 10) {
      case 0:
      case 1:
        for (int e = 0; e < 3; ++e) log += "STDERR|  at " + words(3) + " (line " + std::to_string(rng() % 500) + ")\n";
        log += "FAILED|expected " + words(3) + " but got " + words(3) + "\n";
        break;
      case 2: log += "SKIPPED|\n"; break;
      default:
        if (rng() % 4 == 0) log += "STDERR|warning: " + words(4) + "\n";
        log += "PASSED|\n";
    }
    if (m % 50 == 0) log += "SETUP|run_" + std::to_string(m % 7) + "|" + words(2) + "\n";
  }
  return log;
}

// One method with `steps` step lines.
std::string oneMethodLog(size_t steps) {
  std::string log = "METHOD|long_running|One method, many steps\n";
  log.reserve(steps * 32);
  for (size_t i = 0; i < steps; ++i) log += "GIVEN|step number " + std::to_string(i) + " done\n";
  log += "PASSED|\n";
  return log;
}

constexpr size_t kRealisticBytes = 64 << 20;

// Where the JSON text goes: counted and dropped, so that only the work of
// the conversion is timed.
class CountingSink : public ruv::base::ByteSink {
 public:
  ruv::base::Status Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    return {};
  }
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// What convert does with one log on one thread: read it through, then
// write its text; the bytes of text written, 0 on failure.
size_t convertLog(const std::string& path) {
  auto log = ruv::events::EventLog::Open(path, ruv::events::kHeldLogBytes);
  if (!log) return 0;
  CountingSink out;
  if (!log->WriteJSON(out)) return 0;
  return out.bytes();
}

// Runs pass(path) once per iteration over the log at path and reports the
// log's bytes per second.
template <typename Pass>
void overLog(benchmark::State& state, const std::string& path, Pass pass) {
  for (auto _ : state) pass(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

const std::string& realisticPath() { return scratch().log("realistic", realisticLog, kRealisticBytes); }

void BM_EventLog(benchmark::State& state) {
  size_t text = 0;
  overLog(state, realisticPath(), [&](const std::string& path) {
    text = convertLog(path);
    if (text == 0) state.SkipWithError("conversion failed");
  });
  state.counters["text_bytes"] = static_cast<double>(text);
}
BENCHMARK(BM_EventLog)->Unit(benchmark::kMillisecond);

// Reference: the same file read and split into lines, nothing parsed.
void BM_LinesOnly(benchmark::State& state) {
  overLog(state, realisticPath(), [](const std::string& path) {
    auto file = ruv::base::File::OpenForReading(path);
    ruv::events::LineReader reader(*file, ruv::events::kMaxLineBytes);
    size_t lines = 0;
    while (auto line = reader.Next()) {
      if (!*line) break;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  });
}
BENCHMARK(BM_LinesOnly)->Unit(benchmark::kMillisecond);

// Reference: the same file read in 256 KiB chunks, no look at the bytes.
void BM_ReadOnly(benchmark::State& state) {
  std::string buf(256 << 10, '\0');
  overLog(state, realisticPath(), [&](const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  });
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

// Time per step at 1, 2 and 4 million steps: flat when conversion is linear.
void BM_OneMethodSteps(benchmark::State& state) {
  const auto steps = static_cast<size_t>(state.range(0));
  overLog(state, scratch().log("steps" + std::to_string(steps), oneMethodLog, steps), [&](const std::string& path) {
    if (convertLog(path) == 0) state.SkipWithError("conversion failed");
  });
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneMethodSteps)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
