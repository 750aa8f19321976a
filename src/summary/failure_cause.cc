/*
 * Rewrites one line of failure text so that lines differing only in numbers, paths, quoted text
 * and the like come out equal. FailureCause scans left to right once, trying a quoted value, then
 * a path, then a word, and copies a character that starts none of them. The predicates each judge
 * a whole token or a single character, and wordMark sets the order of the word tests. No state
 * outlives a call.
 */
#include "summary/failure_cause.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ruv::report {
namespace {

constexpr std::string_view kLineSpace = " \t\r\v\f";

// The cast keeps a byte above 127 from reaching tolower as a negative int, which is undefined.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isWordChar(char c) { return isAlnum(c) || c == '_' || c == '.' || c == '-'; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }
bool isQuote(char c) { return c == '\'' || c == '"' || c == '`'; }
bool endsPath(char c) {
  return kLineSpace.find(c) != std::string_view::npos || isQuote(c) ||
         std::string_view("()[]{}<>,;:=|").find(c) != std::string_view::npos;
}

// "/usr/lib/x", "./run", "~/x", "tests/test_cart.py", "UnitTests\\MathTests.cs":
// a separator, and either a start at the root, "." or "~", or a file name
// with an extension at the end. A namespace ("PHPUnit\\Framework") and a
// function's arity ("total_test/0") have neither.
bool isPath(std::string_view token) {
  // token[0] below exists, since an empty token holds no separator and has already returned.
  // Punctuation alone, such as "//", is no path.
  const size_t last = token.find_last_of("/\\");
  if (last == std::string_view::npos || !std::any_of(token.begin(), token.end(), isAlnum)) return false;
  return std::string_view("/\\.~").find(token[0]) != std::string_view::npos ||
         token.find('.', last) != std::string_view::npos;
}

// Digits from i on; the index after them.
size_t skipDigits(std::string_view w, size_t i) {
  while (i < w.size() && isDigit(w[i])) ++i;
  return i;
}

// "111", "-2", "0.25", "1.2.3".
bool isNumber(std::string_view w) {
  size_t i = !w.empty() && w[0] == '-' ? 1 : 0;
  for (;;) {
    const size_t end = skipDigits(w, i);
    // An empty group of digits fails the whole word, so "", "-" and "1." are not numbers.
    if (end == i) return false;
    if (end == w.size()) return true;
    if (w[end] != '.') return false;
    i = end + 1;
  }
}

// "50ms", "1.5s", "2m30s": numbers each with a unit, the longest unit that
// stands there taken.
bool isDuration(std::string_view w) {
  // A longer unit stands before its own beginning: were "m" tried before "ms", "50ms" would leave
  // an "s" without digits and fail.
  static constexpr std::string_view kUnits[] = {"min", "sec", "ns", "us", "ms", "s", "m", "h"};
  size_t i = 0;
  while (i < w.size()) {
    size_t end = skipDigits(w, i);
    if (end == i) return false;
    if (end < w.size() && w[end] == '.') {
      const size_t fraction = skipDigits(w, end + 1);
      if (fraction == end + 1) return false;
      end = fraction;
    }
    const auto unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                   [&](std::string_view u) { return w.substr(end).starts_with(u); });
    if (unit == std::end(kUnits)) return false;
    i = end + unit->size();
  }
  return !w.empty();
}

bool isHex(std::string_view w) {
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    return std::all_of(w.begin() + 2, w.end(), isHexDigit);
  }
  size_t digits = 0;
  bool decimal = false;
  for (char c : w) {
    if (c == '-') continue;
    if (!isHexDigit(c)) return false;
    ++digits;
    decimal = decimal || isDigit(c);
  }
  // The decimal digit keeps words spelled with a to f: "deadbeef" stays, "deadbee1" is marked.
  return digits >= 8 && decimal;
}

bool isTemporaryName(std::string_view w) {
  if (w.size() <= 3) return false;
  for (size_t i = 0; i + 3 <= w.size(); ++i) {
    if (lower(w[i]) == 't' && lower(w[i + 1]) == 'm' && lower(w[i + 2]) == 'p') return true;
  }
  return false;
}

std::string_view wordMark(std::string_view w) {
  // Asked before isHex, which "12345678" would pass as well.
  if (isNumber(w)) return "<n>";
  if (isDuration(w)) return "<dur>";
  if (isHex(w)) return "<hex>";
  if (isTemporaryName(w)) return "<tmp>";
  return w;
}

}  // namespace

std::string FailureCause(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    const bool after_alnum = i > 0 && isAlnum(line[i - 1]);
    // The apostrophe in "can't" opens nothing. A quote without a partner falls through and is
    // copied by itself.
    if (isQuote(c) && !after_alnum) {
      const size_t close = line.find(c, i + 1);
      if (close != std::string_view::npos) {
        out += "<str>";
        i = close + 1;
        continue;
      }
    }
    // Paths and words start only where no word character stands before. In "total/0" the "/"
    // follows "l" and is copied here; otherwise "/0" would be taken for a path. The "0" then
    // starts a word, giving "total/<n>".
    if (i > 0 && isWordChar(line[i - 1])) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && !endsPath(line[end])) ++end;
    // Trailing dots are cut so that a sentence's full stop is neither swallowed by the mark nor
    // read by isPath as an extension.
    std::string_view token = line.substr(i, end - i);
    while (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (isPath(token)) {
      out += "<path>";
      i += token.size();
      continue;
    }
    end = i;
    while (end < line.size() && isWordChar(line[end])) ++end;
    while (end > i && (line[end - 1] == '.' || line[end - 1] == '-')) --end;
    // No word starts here, as at a space or a lone dash; copying one character keeps the scan
    // moving.
    if (end == i) {
      out += c;
      ++i;
      continue;
    }
    out += wordMark(line.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace ruv::report
