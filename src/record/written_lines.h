// One walk along a per-class record in the layout the program writes
// (RenderedClass::JSON, and the per-class files ScanWrittenForm takes):
// every member on a line of its own, the class's two spaces deep, each
// method opened and closed at four and its members at six, the members of
// its steps at ten, anything else deeper (set-up values, sample data)
// further in. The summary's digest and the history's scan of the current
// run both read that layout through it.
#pragma once

#include <cstring>
#include <string_view>

#include "record/per_class_members.h"

namespace ruv::report {

namespace written_lines {

// An empty view may point nowhere, and memcmp must not be given a null
// pointer even for no bytes: empty texts are told apart before it.
inline bool is(std::string_view line, std::string_view text) {
  return line.size() == text.size() && (text.empty() || std::memcmp(line.data(), text.data(), text.size()) == 0);
}

inline bool startsWith(std::string_view line, std::string_view text) {
  return line.size() >= text.size() && (text.empty() || std::memcmp(line.data(), text.data(), text.size()) == 0);
}

}  // namespace written_lines

// Walks json's lines, a final comma taken off each, and tells walker:
//   ClassMember(line): a member of the class before its methods, the line
//     without its two spaces;
//   Method(): a method begins;
//   MethodMember(key, value): a member of that method, value as written;
//   StepMember(key, value): a member of one of that method's steps, value
//     as written, in the order written (type, text, details).
// The walk ends after the methods' closing bracket.
template <class Walker>
void WalkWrittenLines(std::string_view json, Walker& walker) {
  using written_lines::is;
  using written_lines::startsWith;
  constexpr std::string_view kMethodIndent = "      \"";
  constexpr std::string_view kStepIndent = "          \"";
  bool in_methods = false;
  bool open = false;      // a method has begun
  bool in_steps = false;  // within that method's steps
  // The key and value of a member line whose key begins after indent.
  const auto keyed = [&](std::string_view line, std::string_view indent, const auto& take) {
    const size_t colon = line.find("\": ", indent.size());
    if (colon != std::string_view::npos)
      take(line.substr(indent.size(), colon - indent.size()), line.substr(colon + 3));
  };
  const char* const end = json.data() + json.size();
  for (const char* at = json.data(); at < end;) {
    const void* eol = std::memchr(at, '\n', static_cast<size_t>(end - at));
    const char* line_end = eol ? static_cast<const char*>(eol) : end;
    std::string_view line(at, static_cast<size_t>(line_end - at));
    at = line_end + 1;
    if (!line.empty() && line.back() == ',') line.remove_suffix(1);
    if (!in_methods) {
      const std::string_view member = startsWith(line, "  ") ? line.substr(2) : std::string_view();
      walker.ClassMember(member);
      in_methods =
          startsWith(member, members::kMethods.written) && is(member.substr(members::kMethods.written.size()), "[");
      continue;
    }
    if (is(line, "    {")) {
      walker.Method();
      open = true;
      in_steps = false;
    } else if (is(line, "  ]")) {
      break;
    } else if (open && startsWith(line, kMethodIndent)) {
      keyed(line, kMethodIndent, [&](std::string_view key, std::string_view value) {
        in_steps = is(key, members::kLabels.key()) && is(value, "[");
        walker.MethodMember(key, value);
      });
    } else if (in_steps && startsWith(line, kStepIndent)) {
      keyed(line, kStepIndent, [&](std::string_view key, std::string_view value) { walker.StepMember(key, value); });
    }
  }
}

}  // namespace ruv::report
