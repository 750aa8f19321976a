// Small helpers on byte strings that several parsers share.
#pragma once

#include <string>
#include <string_view>

namespace ruv::base {

// s without the given bytes at either end.
std::string_view TrimBytes(std::string_view s, std::string_view bytes);

// s without spaces and tabs at either end (the optional white space of
// HTTP header values and byte ranges).
inline std::string_view TrimSpaceAndTab(std::string_view s) { return TrimBytes(s, " \t"); }

// The value of a hexadecimal digit of either case, or -1 for any other byte.
// Inline, as the JSON reader calls it in its inner loop.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// text with its first letter lowered when it begins a capitalised word, as
// system messages do ("No such file" gives "no such file"); a word in
// capitals ("EOF") stays as it is. Messages here are lower-case throughout.
std::string LowerFirstLetter(std::string text);

}  // namespace ruv::base
