// Checks for the fuzz targets. They stay on in optimised builds, where
// assert is compiled out, and abort so that libFuzzer keeps the input and the
// replay test fails.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace ruv::fuzz {

// Hands out a few bytes per read, 1 to 7 in turn, so that a reader meets
// every way its input can be split.
class TrickleSource : public base::ByteSource {
 public:
  explicit TrickleSource(std::string_view text) : text_(text) {}
  base::Result<size_t> Read(char* buf, size_t size) override {
    step_ = step_ % 7 + 1;
    const size_t n = text_.copy(buf, std::min(size, step_));
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  size_t step_ = 0;
};

[[noreturn]] inline void Fail(const char* file, int line, std::string_view what) {
  std::fprintf(stderr, "%s:%d: check failed: %.*s\n", file, line, static_cast<int>(what.size()), what.data());
  std::abort();
}

// The bytes of s with everything outside printable ASCII as \xNN, for messages.
inline std::string Shown(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

// Whether s is strict UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. Written apart from the library's decoder so as not to share its faults.
inline bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    char32_t r, min;
    if ((b & 0xE0) == 0xC0) {
      n = 2, r = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, r = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, r = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      r = (r << 6) | (c & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Whether JSON text as the program writes it is safe inside HTML and
// scripts: strict UTF-8, no control character but the layout's line feeds,
// and none of < > & U+2028 U+2029 unescaped.
inline bool IsSafeJsonText(std::string_view s) {
  if (!IsValidUtf8(s)) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || c == '<' || c == '>' || c == '&') return false;
  }
  return s.find("\xe2\x80\xa8") == std::string_view::npos && s.find("\xe2\x80\xa9") == std::string_view::npos;
}

}  // namespace ruv::fuzz

#define FUZZ_CHECK(cond)                                       \
  do {                                                         \
    if (!(cond)) ::ruv::fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (0)

// Checks a == b for strings, showing both on failure.
#define FUZZ_CHECK_EQ(a, b)                                                                                       \
  do {                                                                                                            \
    const std::string fuzz_a_(a), fuzz_b_(b);                                                                     \
    if (fuzz_a_ != fuzz_b_)                                                                                       \
      ::ruv::fuzz::Fail(                                                                                          \
          __FILE__, __LINE__,                                                                                     \
          std::string(#a " == " #b "\n  ") + ::ruv::fuzz::Shown(fuzz_a_) + "\n  " + ::ruv::fuzz::Shown(fuzz_b_)); \
  } while (0)
