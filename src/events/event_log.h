// Event logs turned into per-class JSON text without building their records.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/file.h"
#include "base/stream.h"
#include "events/line_reader.h"

namespace ruv::events {

// Logs of up to this many bytes are read once, whole, into memory; larger
// ones are read twice through a bounded buffer.
inline constexpr size_t kHeldLogBytes = size_t{1} << 20;

// An event log read through once: its set-up values, which its JSON text
// puts before the methods, are known, and every line has been found to fit.
// Its JSON text is then written as the methods are read, so that memory
// holds the largest method, never the whole record.
class EventLog {
 public:
  // Reads the log at path to its end, holding it in memory when it is not a
  // regular file of more than held_bytes. Fails on the first line that is
  // not a valid event, with the message the event log's format gives it.
  static base::Result<EventLog> Open(std::string_view path, size_t held_bytes = kHeldLogBytes);

  // Whether the whole log is in memory, so that its text reads no file.
  bool held() const { return held_; }
  // Whether the file at path is the log itself (after following links).
  bool IsFile(const std::string& path) const;

  // Writes the text that WritePerClassJSON writes for the log's record,
  // byte for byte, in writes of about a mebibyte. A log
  // not held is read again from its start; a failure to read it is "scan
  // PATH: cause". With background, each write runs on a thread of its own
  // (a base::BackgroundWriter, joined before this returns) while this one
  // reads on and builds the next. The stream's errors are returned
  // unchanged, and no write follows a failed one.
  base::Status WriteJSON(base::ByteSink& out, bool background = false);
  // Appends the same text to out.
  base::Status AppendJSON(std::string& out);

 private:
  explicit EventLog(std::string_view path);

  // Reads the set-up values into setup and checks every line.
  base::Status readThrough(LineReader& reader, std::map<std::string, std::string>& setup) const;
  // The text into text, handed to flush whenever it passes a mebibyte.
  template <typename Flush>
  base::Status produce(std::string& text, Flush flush);
  // Reads the lines and applies the events of the methods' text.
  template <typename Apply>
  base::Status applyLines(LineReader& lines, Apply apply);

  std::string path_;
  std::map<std::string, std::string> setup_;
  bool held_ = false;
  std::string text_;                                 // the whole log, when held
  std::optional<base::File> file_;                   // the open log, when not held
  std::optional<std::pair<dev_t, ino_t>> identity_;  // of the file opened, when known
};

}  // namespace ruv::events
