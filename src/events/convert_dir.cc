// The threads of a convert run:
// - The calling thread lists the directory, then takes the logs in name
//   order: it writes each log's JSON file, deletes the log with clean, and
//   tells the progress. Nothing else touches the outputs or the progress.
// - threads - 1 helpers (at most kMostHelpers, each holding one log open
//   as it reads) compute logs ahead through a base::OrderedWork: open
//   and check the log, and for a log held in memory build its whole JSON
//   text, a pure function of the log's bytes. They run at most
//   kReadAhead's memory and open files ahead of the calling thread.
// - A log too large to hold is read a second time by the calling thread as
//   it builds the text, and each piece of about a mebibyte is written by a
//   base::BackgroundWriter on a thread of its own while the next is built.
// Without helpers the calling thread does all of it, in the same order.
#include "events/convert_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/file.h"
#include "base/ordered_work.h"
#include "base/output_file.h"
#include "base/path.h"
#include "events/event_log.h"

namespace ruv::events {
namespace {

constexpr std::string_view kEventsSuffix = ".events";
// Logs read ahead and handed over together: handing each one over made the
// threads wait for each other once a log, which cost more than it saved.
constexpr size_t kGroupLogs = 8;
// Threads that read logs ahead. Only the calling thread writes, and two
// readers keep ahead of it: on 50 MB of logs a third made no run faster,
// and each one more held its own logs ahead and woke to find no free slot.
constexpr unsigned kMostHelpers = 2;
static_assert(kMostHelpers <= base::kMostOpenFiles);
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
  if (!S_ISREG(st.st_mode)) return {.bytes = 3 * kHeldLogBytes};
  const auto size = static_cast<size_t>(st.st_size);
  if (size > kHeldLogBytes) return {.files = 1};
  return {.bytes = 3 * size};
}

bool isEventLog(const base::DirEntry& entry) {
  return entry.kind != base::EntryKind::kDirectory && entry.name.ends_with(kEventsSuffix);
}

// A log read ahead of its writing: its JSON text too when the log is held
// in memory, so that only the writing is left.
struct ReadLog {
  EventLog log;
  std::optional<std::string> text;
};

base::Result<ReadLog> readAhead(const std::string& input) {
  auto log = EventLog::Open(input);
  if (!log) return base::Fail(std::move(log.error()));
  ReadLog read{std::move(*log), std::nullopt};
  if (read.log.held()) {
    if (auto made = read.log.AppendJSON(read.text.emplace()); !made) return base::Fail(std::move(made.error()));
  }
  return read;
}

// Writes the JSON file of the log name, read ahead into read, and deletes
// the log with clean; whether the file was written.
bool convertOne(std::string_view dir, const std::string& name, base::Result<ReadLog>& read,
                const ConvertOptions& options, const ConvertProgress& progress, ConvertCounts& counts) {
  const std::string input = base::JoinPath(dir, name);
  if (!read) {
    progress.failed(base::Error::Wrap(input, std::move(read.error())));
    return false;
  }
  const std::string output_name = name.substr(0, name.size() - kEventsSuffix.size()) + ".json";
  const std::string output = base::JoinPath(dir, output_name);
  // Writing the output would truncate the log, and clean would delete what
  // is left.
  if (read->log.IsFile(output)) {
    progress.failed(base::Error(output + " is the event log " + input + " itself; the log is kept"));
    return false;
  }
  auto written = base::writeToFile(output, [&](base::ByteSink& out) {
    return read->text ? out.Write(*read->text) : read->log.WriteJSON(out, options.threads > 1);
  });
  if (!written) {
    progress.failed(written.error());
    return false;
  }
  if (options.clean && ::unlink(input.c_str()) != 0) {
    progress.not_removed(base::Error::Wrap("removing " + input, base::Error::FromErrno("remove", input, errno)));
    ++counts.not_removed;
  }
  progress.converted(name, output_name);
  return true;
}

}  // namespace

base::Result<ConvertCounts> ConvertDir(std::string_view dir, const ConvertOptions& options,
                                       const ConvertProgress& progress) {
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(base::Error::Wrap("reading " + std::string(dir), entries.error()));
  std::vector<std::string> logs;
  for (const base::DirEntry& entry : *entries) {
    if (isEventLog(entry)) logs.push_back(entry.name);
  }
  const unsigned helpers = std::min(std::max(options.threads, 1U) - 1, kMostHelpers);
  base::OrderedWork<base::Result<ReadLog>> read(
      logs.size(), helpers, 2 * kGroupLogs * helpers, [&](size_t i) { return readAhead(base::JoinPath(dir, logs[i])); },
      kGroupLogs, {.most = kReadAhead, .load = [&](size_t i) { return readAheadLoad(base::JoinPath(dir, logs[i])); }});
  ConvertCounts counts;
  for (size_t i = 0; i < logs.size(); ++i) {
    ++counts.found;
    base::Result<ReadLog> log = read.Take(i);
    if (convertOne(dir, logs[i], log, options, progress, counts)) {
      ++counts.converted;
    } else {
      ++counts.failed;
    }
  }
  return counts;
}

}  // namespace ruv::events
