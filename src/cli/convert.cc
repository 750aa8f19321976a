#include "cli/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/file.h"
#include "base/ordered_work.h"
#include "base/output_file.h"
#include "base/path.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"
#include "events/event_log.h"

namespace ruv::cli {
namespace {

constexpr std::string_view kEventsSuffix = ".events";
// Logs read ahead and handed over together: handing each one over made the
// threads wait for each other once a log, which cost more than it saved.
constexpr size_t kGroupLogs = 8;
// What the logs read ahead of the one being written may hold: memory for
// the logs held whole, and the files of the logs too large to hold, which
// stay open until they are written.
constexpr base::WorkLoad kReadAhead = {.bytes = size_t{64} << 20, .files = base::kMostOpenFiles};

// What reading the log at path ahead holds, told by its size before it is
// opened: a log held whole counts three times its size, as its JSON text is
// about twice that. A pipe, held whatever it brings, counts as the largest
// log held; a log that cannot be looked at counts nothing, as opening it
// fails too.
base::WorkLoad readAheadLoad(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {.bytes = 3 * events::kHeldLogBytes};
  const auto size = static_cast<size_t>(st.st_size);
  if (size > events::kHeldLogBytes) return {.files = 1};
  return {.bytes = 3 * size};
}

bool isEventLog(const base::DirEntry& entry) {
  return entry.kind != base::EntryKind::kDirectory && entry.name.ends_with(kEventsSuffix);
}

// A log read ahead of its writing: its JSON text too when the log is held
// in memory, so that only the writing is left.
struct readLog {
  events::EventLog log;
  std::optional<std::string> text;
};

base::Result<readLog> readAhead(const std::string& input, bool helped) {
  auto log = events::EventLog::Open(input, events::kHeldLogBytes, helped ? events::kHalvesLogBytes : events::kNoHalves);
  if (!log) return base::Fail(std::move(log.error()));
  readLog read{std::move(*log), std::nullopt};
  if (read.log.held()) {
    if (auto made = read.log.AppendJSON(read.text.emplace()); !made) return base::Fail(std::move(made.error()));
  }
  return read;
}

// Converts one log, read ahead into read; returns whether its JSON file was
// written.
bool convertOne(std::string_view dir, const std::string& name, base::Result<readLog>& read, bool clean,
                bool reader_thread, ConvertCounts& counts, Console& console) {
  const std::string input = base::JoinPath(dir, name);
  if (!read) {
    Print(console.err, "ruv convert: " + input + ": " + read.error().message() + "\n");
    return false;
  }
  const std::string output_name = name.substr(0, name.size() - kEventsSuffix.size()) + ".json";
  const std::string output = base::JoinPath(dir, output_name);
  // Writing the output would truncate the log, and -clean would delete
  // what is left.
  if (read->log.IsFile(output)) {
    Print(console.err, "ruv convert: " + output + " is the event log " + input + " itself; the log is kept\n");
    return false;
  }
  auto written = base::writeToFile(output, [&](base::ByteSink& out) {
    return read->text ? out.Write(*read->text) : read->log.WriteJSON(out, reader_thread);
  });
  if (!written) {
    Print(console.err, "ruv convert: " + written.error().message() + "\n");
    return false;
  }
  if (clean && ::unlink(input.c_str()) != 0) {
    const base::Error removal = base::Error::FromErrno("remove", input, errno);
    Print(console.err, "ruv convert: removing " + input + ": " + removal.message() + "\n");
    ++counts.not_removed;
  }
  Print(console.out, "ruv convert: " + name + " -> " + output_name + "\n");
  return true;
}

}  // namespace

base::Result<ConvertCounts> convertDir(std::string_view dir, bool clean, Console& console) {
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(base::Error::Wrap("reading " + std::string(dir), entries.error()));
  std::vector<std::string> logs;
  for (const base::DirEntry& entry : *entries) {
    if (isEventLog(entry)) logs.push_back(entry.name);
  }
  // The logs are read ahead on the other processors, each helper holding
  // one file open as it reads, while this thread writes, removes and prints
  // in name order, a few groups and at most kReadAhead behind. A log too
  // large to hold is read a second time as it is written, on a thread of
  // its own.
  const unsigned helpers = std::min(workThreads() - 1, base::kMostOpenFiles);
  base::OrderedWork<base::Result<readLog>> read(
      logs.size(), helpers, 2 * kGroupLogs * helpers,
      [&](size_t i) { return readAhead(base::JoinPath(dir, logs[i]), helpers > 0); }, kGroupLogs,
      {.most = kReadAhead, .load = [&](size_t i) { return readAheadLoad(base::JoinPath(dir, logs[i])); }});
  ConvertCounts counts;
  for (size_t i = 0; i < logs.size(); ++i) {
    ++counts.found;
    base::Result<readLog> log = read.Take(i);
    if (convertOne(dir, logs[i], log, clean, helpers > 0, counts, console)) {
      ++counts.converted;
    } else {
      ++counts.failed;
    }
  }
  return counts;
}

int runConvert(std::span<const std::string> args, Console& console) {
  FlagSet flags("convert");
  bool& clean = flags.Bool("clean", "delete .events files after a successful conversion");
  bool& strict = flags.Bool("strict", "exit non-zero if any .events file fails to convert");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  if (flags.Args().empty() || flags.Args().front().empty()) {
    Print(console.err, "ruv convert: missing <dir>\n");
    return 2;
  }
  auto counts = convertDir(flags.Args().front(), clean, console);
  if (!counts) {
    Print(console.err, "ruv convert: " + counts.error().message() + "\n");
    return 1;
  }
  if (counts->found == 0) {
    Print(console.out, "ruv convert: no .events files found\n");
    return 0;
  }
  if (counts->converted == 0) {
    Print(console.err, "ruv convert: " + std::to_string(counts->found) + " .events file(s) found, none converted\n");
    return 1;
  }
  if (counts->not_removed > 0) {
    Print(console.err,
          "ruv convert: " + std::to_string(counts->not_removed) + " .events file(s) could not be removed\n");
    return 1;
  }
  if (strict && counts->failed > 0) {
    Print(console.err, "ruv convert: " + std::to_string(counts->failed) + " of " + std::to_string(counts->found) +
                           " .events file(s) failed\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
