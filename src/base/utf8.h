// UTF-8 decoding and encoding with the strict rules every writer here relies on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruv::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character. An invalid or cut-off sequence decodes as
// {kReplacementChar, 1, false}: exactly one byte is consumed.
struct DecodedRune {
  char32_t rune;
  size_t size;
  bool valid;
};

// Decodes the character starting at s[pos] (pos < s.size()). Overlong forms,
// surrogates and values above U+10FFFF are invalid.
DecodedRune DecodeRune(std::string_view s, size_t pos);

// Appends the UTF-8 form of r; surrogates and values above U+10FFFF append U+FFFD.
void AppendRune(std::string& out, char32_t r);

// Appends the bytes of the UTF-8 pattern for any r up to U+10FFFF, surrogates
// included (which no valid text holds), for readers that must carry such a
// value on as the bytes it was written as.
void AppendUTF8Pattern(std::string& out, char32_t r);

}  // namespace ruv::base
