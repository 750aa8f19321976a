#include "record/failure_line.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

#include "base/text.h"

namespace ruv::report {
namespace {

constexpr std::string_view kLineSpace = " \t\r\v\f";

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// TAP's line for a failed test: "not ok", "not ok 3" or "not ok 3 - name",
// which repeats the outcome and names the test.
bool tapNotOk(std::string_view part) {
  constexpr std::string_view kNotOk = "not ok";
  if (part.size() < kNotOk.size() || !equalFolded(part.substr(0, kNotOk.size()), kNotOk)) return false;
  part.remove_prefix(kNotOk.size());
  if (part.empty()) return true;
  if (part[0] != ' ') return false;
  part.remove_prefix(1);
  size_t digits = 0;
  while (digits < part.size() && isDigit(part[digits])) ++digits;
  return digits > 0 && (digits == part.size() || part[digits] == ' ');
}

bool isOutcomeWord(std::string_view word) {
  // "assert" and "panic" name the kind of failure a runner writes as its
  // type (an assertion, a panic), as "failure" does.
  static constexpr std::string_view kWords[] = {"fail",    "failed",        "failure",      "error",
                                                "errored", "rerun failure", "rerun error",  "assert",
                                                "panic",   "panicked",      "test panicked"};
  word = base::TrimBytes(word, kLineSpace);
  if (tapNotOk(word)) return true;
  while (!word.empty() && (word.back() == '.' || word.back() == '!')) word.remove_suffix(1);
  if (word.empty()) return true;
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view known) { return equalFolded(word, known); });
}

// Whether a line states no more than the outcome: every part between its
// colons is empty or an outcome word, as in "Failed", "FAIL:" or the
// heading import writes for a runner's bare message, "failure: Failed".
bool onlyOutcome(std::string_view line) {
  for (;;) {
    const size_t colon = line.find(':');
    if (!isOutcomeWord(line.substr(0, colon))) return false;
    if (colon == std::string_view::npos) return true;
    line.remove_prefix(colon + 1);
  }
}

// Whether a line is Go's framing of a test's output ("=== RUN   TestX",
// "--- FAIL: TestX (0.00s)"), which names the test rather than its fault.
bool goFraming(std::string_view line) {
  static constexpr std::string_view kPrefixes[] = {"=== RUN ",   "=== PAUSE ", "=== CONT ", "=== NAME ",
                                                   "--- FAIL: ", "--- SKIP: ", "--- PASS: "};
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](std::string_view prefix) { return line.starts_with(prefix); });
}

bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether name ends in a file name with an extension: "Main.hs",
// "src/cart_test.go", "C:\\src\\Cart.cs".
bool isFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string_view extension = name.substr(dot + 1);
  return std::all_of(extension.begin(), extension.end(), isAlnum) &&
         !std::all_of(extension.begin(), extension.end(), isDigit);
}

// Whether token is a source location: a file name and one or two line and
// column numbers after colons ("Main.hs:17", "src/lib.rs:42:9").
bool isSourceLocation(std::string_view token) {
  for (int numbers = 0; numbers < 2; ++numbers) {
    const size_t colon = token.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == token.size()) return false;
    if (!std::all_of(token.begin() + colon + 1, token.end(), isDigit)) return false;
    token = token.substr(0, colon);
    if (isFileName(token)) return true;
  }
  return false;
}

// The word of line after its last space or tab.
std::string_view lastWord(std::string_view line) {
  const size_t space = line.find_last_of(" \t");
  return space == std::string_view::npos ? line : line.substr(space + 1);
}

// Whether a line is only where the failure stands, "Main.hs:17" or
// "shapes_test.go:26:", which says nothing until the line after it.
bool onlyLocation(std::string_view line) {
  if (line.ends_with(':')) line.remove_suffix(1);
  return line.find_first_of(" \t") == std::string_view::npos && isSourceLocation(line);
}

// Whether a line says that the failure's message follows it: the bare
// label "Message:", or a line that ends in a source location and a colon
// after other words ("thread 'main' panicked at src/lib.rs:5:1:"). A line of
// the location alone ("Main.hs:17:") only says nothing.
bool announcesMessage(std::string_view line) {
  if (!line.ends_with(':')) return false;
  line.remove_suffix(1);
  if (equalFolded(line, "message")) return true;
  const std::string_view location = lastWord(line);
  return location.size() < line.size() && isSourceLocation(location);
}

// The diagnostic a compiler or checker writes, "check.test:3:10: error:
// expected string not found", from its location on, where its message says
// more than the outcome; "" for another line.
std::string_view locatedError(std::string_view line) {
  constexpr std::string_view kError = ": error: ";
  for (size_t at = line.find(kError); at != std::string_view::npos; at = line.find(kError, at + 1)) {
    const std::string_view location = lastWord(line.substr(0, at));
    if (isSourceLocation(location) && !onlyOutcome(line.substr(at + kError.size()))) {
      return line.substr(static_cast<size_t>(location.data() - line.data()));
    }
  }
  return {};
}

// Whether a line holds no letter or digit: "---", "...", a rule of dashes.
bool noWords(std::string_view line) {
  return std::none_of(line.begin(), line.end(),
                      [](char c) { return isAlnum(c) || static_cast<unsigned char>(c) >= 0x80; });
}

// The value of a line "key: value" for key, trimmed; nullopt for a line of
// another key.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() || line[key.size()] != ':' || line.substr(0, key.size()) != key) {
    return std::nullopt;
  }
  return base::TrimBytes(line.substr(key.size() + 1), kLineSpace);
}

// The line that stands for a block of TAP's YAML (text just after its "---"
// line, up to its "..."): the value of "message", else the first "found",
// "wanted", "expected" or "actual" line, else the "details" line, else the
// error the "stack" starts with; "" when the block has none of them. text
// is left after the block.
std::string_view yamlBlockLine(std::string_view& text) {
  std::string_view message, compared, details, stack;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = base::TrimBytes(text.substr(0, end), kLineSpace);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line == "...") break;
    if (auto value = valueOf(line, "message"); message.empty() && value) message = *value;
    if (compared.empty() &&
        (valueOf(line, "found") || valueOf(line, "wanted") || valueOf(line, "expected") || valueOf(line, "actual"))) {
      compared = line;
    }
    if (details.empty() && valueOf(line, "details")) details = line;
    if (auto value = valueOf(line, "stack"); stack.empty() && value) stack = *value;
  }
  return !message.empty() ? message : !compared.empty() ? compared : !details.empty() ? details : stack;
}

// Whether a line is what Go's t.Error and t.Fatal write: "cart_test.go:25: got 12".
bool goTestFileLine(std::string_view line) {
  const size_t at = line.find("_test.go:");
  if (at == std::string_view::npos || at == 0 || line.substr(0, at).find_first_of(" \t:") != std::string_view::npos) {
    return false;
  }
  size_t i = at + std::string_view("_test.go:").size();
  const size_t digits = i;
  while (i < line.size() && isDigit(line[i])) ++i;
  return i > digits && line.substr(i).starts_with(": ");
}

// The assertion pytest marks with "E" at the start of its lines, without
// the mark; "" for any other line.
std::string_view pytestAssertion(std::string_view line) {
  if (line.size() < 2 || line[0] != 'E' || (line[1] != ' ' && line[1] != '\t')) return {};
  return base::TrimBytes(line.substr(1), kLineSpace);
}

}  // namespace

std::string_view FirstInformativeLine(std::string_view text) {
  std::string_view assertion;
  std::string_view announced;
  std::string_view first;
  bool announcing = false;  // the last line that said something announced the message
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = base::TrimBytes(text.substr(0, end), kLineSpace);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (goTestFileLine(line)) return line;
    if (const std::string_view error = locatedError(line); !error.empty()) return error;
    if (first.empty() && line == "---") {
      // The lines of the block stand for it as one; a block without any of
      // its keys is read as other lines are.
      std::string_view after = text;
      first = yamlBlockLine(after);
      if (!first.empty()) text = after;
      continue;
    }
    if (assertion.empty()) assertion = pytestAssertion(line);
    const bool announces = announcesMessage(line);
    const bool says = !onlyOutcome(line) && !goFraming(line) && !onlyLocation(line) && !noWords(line) &&
                      !equalFolded(line, "message:");
    if (says && announcing && announced.empty()) announced = line;
    if (says || announces) announcing = announces;
    if (first.empty() && says) first = line;
  }
  return !assertion.empty() ? assertion : !announced.empty() ? announced : first;
}

}  // namespace ruv::report
