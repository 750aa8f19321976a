/*
 * Compares trees, texts and write sequences and reports differences as short excerpts through
 * GoogleTest. The three public functions find what differs and leave the wording to difference,
 * which locates the first unequal byte and has quoted print the bytes around it. Failures are
 * non-fatal and carry the caller's file and line, so one call can report several differences and
 * the test goes on.
 */
#include "support/compare.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace ruv::testing {
namespace {

// Bytes shown on each side of a difference.
constexpr size_t kContext = 40;

// The bytes from begin to end, quoted, with control bytes escaped so that
// the message stays on one line.
std::string quoted(std::string_view text, size_t begin, size_t end) {
  // Callers may pass an end beyond the text, such as the difference plus kContext.
  end = std::min(end, text.size());
  std::string out = begin > 0 ? "\"..." : "\"";
  for (size_t i = begin; i < end; ++i) {
    // As a signed char, a byte from 0x80 up would be negative and be escaped as a control byte;
    // this way UTF-8 text is copied unchanged.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Four characters such as \x1f and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += end < text.size() ? "...\"" : "\"";
  return out;
}

// Where two different texts part and how each goes on from there.
std::string difference(std::string_view got, std::string_view want) {
  // Stops at the end of the shorter text, so "abc" against "abcd" differs from byte 3.
  const size_t at =
      static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  // The test keeps the unsigned subtraction from wrapping. A difference at byte 100 shows bytes 60
  // to 139.
  const size_t begin = at > kContext ? at - kContext : 0;
  return "differs from byte " + std::to_string(at) + " (" + std::to_string(got.size()) + " bytes, want " +
         std::to_string(want.size()) + "): got " + quoted(got, begin, at + kContext) + ", want " +
         quoted(want, begin, at + kContext);
}

}  // namespace

void ExpectTree(const Tree& got, const Tree& want, std::source_location where) {
  for (const auto& [path, what] : want) {
    const auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE_AT(where.file_name(), where.line()) << path << " is gone; it was " << quoted(what, 0, 2 * kContext);
    } else if (it->second != what) {
      ADD_FAILURE_AT(where.file_name(), where.line()) << path << " " << difference(it->second, what);
    }
  }
  // Paths in both trees were compared above, so this pass looks only for additions.
  for (const auto& [path, what] : got) {
    if (!want.contains(path)) {
      ADD_FAILURE_AT(where.file_name(), where.line()) << path << " was added: " << quoted(what, 0, 2 * kContext);
    }
  }
}

void ExpectSameText(std::string_view got, std::string_view want, std::source_location where) {
  if (got != want) ADD_FAILURE_AT(where.file_name(), where.line()) << "the text " << difference(got, want);
}

void ExpectSameWrites(const std::vector<std::string>& got, const std::vector<std::string>& want,
                      std::source_location where) {
  if (got.size() != want.size()) {
    ADD_FAILURE_AT(where.file_name(), where.line()) << got.size() << " writes, want " << want.size();
  }
  // Compares the common positions only; surplus writes show up in the count alone. A write
  // inserted early shifts the later ones, which may then be reported too.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE_AT(where.file_name(), where.line()) << "write " << i << " " << difference(got[i], want[i]);
    }
  }
}

}  // namespace ruv::testing
