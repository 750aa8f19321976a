// The convert step: every event log of a directory becomes a per-class JSON
// file beside it.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"

namespace ruv::events {

// What the convert step tells its caller about each log, one log after the
// other in name order, on the calling thread.
struct ConvertProgress {
  // The log's JSON file was written and closed; the names of both in the
  // directory.
  std::function<void(std::string_view log, std::string_view json)> converted;
  // The log was not converted, and its JSON file is not there: "LOG:
  // cause" when it could not be read, "JSON is the event log LOG itself;
  // the log is kept", or the failure of writing the file.
  std::function<void(const base::Error& error)> failed;
  // The log was converted but could not be deleted: "removing LOG: cause".
  // Told just before converted.
  std::function<void(const base::Error& error)> not_removed;
};

struct ConvertOptions {
  // Delete each log whose JSON file was written.
  bool clean = false;
  // Threads that read and convert the logs, the caller's among them, of
  // which at most three are used; the outputs and the progress are the
  // same however many.
  unsigned threads = 1;
};

struct ConvertCounts {
  int found = 0;        // event logs in the directory
  int converted = 0;    // logs whose JSON file was written and closed
  int failed = 0;       // logs that failed to parse or to be written
  int not_removed = 0;  // converted logs that clean failed to delete
};

// Converts each ".events" entry of dir that is no directory, in name order,
// into the per-class file of the same name ending in ".json". Fails only
// when dir cannot be listed: "reading DIR: cause"; every log's own failure
// is told and counted, and the others go on.
base::Result<ConvertCounts> ConvertDir(std::string_view dir, const ConvertOptions& options,
                                       const ConvertProgress& progress);

}  // namespace ruv::events
