// What one line of an event log says, apart from what is done with it.
#pragma once

#include <optional>
#include <string_view>

namespace ruv::events {

enum class Keyword { kNone, kMethod, kStep, kPassed, kFailed, kStderr, kSkipped, kSetup };

// One line's event. The views point into the line.
struct EventLine {
  Keyword keyword = Keyword::kNone;
  std::string_view word;  // the keyword as written: a step's type
  std::string_view part2;
  std::optional<std::string_view> part3;  // the rest of the line after the second bar
};

// The event of a line as the reader gives it (without its terminator): its
// ends trimmed of white space, then split at the first two bars. A line
// without a bar or whose first part is no keyword has kNone, and so has
// "SKIPPED", which changes nothing.
EventLine ReadEventLine(std::string_view raw);

// Whether the line may be a SETUP line, told from its start alone: a line
// that begins with a letter is not trimmed there, so it must begin with
// "SETUP|"; one that begins with white space or a byte outside ASCII may
// still, once trimmed. Inline, as a log's first read asks it of every line.
inline bool MayBeSetup(std::string_view raw) {
  if (raw.empty()) return false;
  const auto first = static_cast<unsigned char>(raw.front());
  if (first == 'S') return raw.starts_with("SETUP|");
  return first >= 0x80 || first == ' ' || (first >= '\t' && first <= '\r');
}

}  // namespace ruv::events
