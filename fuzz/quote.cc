// Quoting of names on arbitrary bytes. The quoted text is strict UTF-8 with
// no raw control character, and it reads back as a double-quoted literal:
// byte for byte with \xNN as a byte for every input; and with
// \xNN as a character, as a script in the viewer page reads it, wherever the
// name is valid UTF-8 without a bell or a non-printable character above U+FFFF
// (elsewhere the page cannot read it back exactly, as \a and \U are not
// escapes of its language).
#include "base/quote.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "check.h"

namespace {

// How a reader takes the escapes: one reads \xNN as a byte and knows every
// escape of the quoting; the page's script reads \xNN as a character and
// knows neither \a nor \U.
enum class Reader { kBytes, kScript };

std::optional<uint32_t> hexDigits(std::string_view s, size_t& i, size_t count) {
  if (s.size() - i < count) return std::nullopt;
  uint32_t value = 0;
  for (size_t k = 0; k < count; ++k) {
    const char c = s[i + k];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  i += count;
  return value;
}

// The text of a double-quoted literal with \a \b \f \n \r \t \v \\ \" \xNN
// \uNNNN \UNNNNNNNN escapes; nothing when it is not one for the reader.
std::optional<std::string> unquote(std::string_view quoted, Reader reader) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view s = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i++];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i == s.size()) return std::nullopt;
    const char e = s[i++];
    std::optional<uint32_t> value;
    switch (e) {
      case 'a':
        if (reader == Reader::kScript) return std::nullopt;
        out.push_back('\a');
        continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case '\\': out.push_back('\\'); continue;
      case '"': out.push_back('"'); continue;
      case 'x':
        if (!(value = hexDigits(s, i, 2))) return std::nullopt;
        if (reader == Reader::kBytes) {
          out.push_back(static_cast<char>(*value));
        } else {
          ruv::base::AppendRune(out, *value);
        }
        continue;
      case 'u': value = hexDigits(s, i, 4); break;
      case 'U':
        if (reader == Reader::kScript) return std::nullopt;
        value = hexDigits(s, i, 8);
        break;
      default: return std::nullopt;
    }
    if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
    ruv::base::AppendRune(out, *value);
  }
  return out;
}

// Whether the page reads the quoted name back exactly.
bool pageReadsBack(std::string_view name) {
  if (!ruv::fuzz::IsValidUtf8(name)) return false;
  for (size_t i = 0; i < name.size();) {
    const ruv::base::DecodedRune d = ruv::base::DecodeRune(name, i);
    if (d.rune == '\a' || (d.rune > 0xFFFF && !ruv::base::IsPrintable(d.rune))) return false;
    i += d.size;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string quoted = ruv::base::Quote(name);
  FUZZ_CHECK(ruv::fuzz::IsValidUtf8(quoted));
  for (char c : quoted) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);

  const auto bytes = unquote(quoted, Reader::kBytes);
  FUZZ_CHECK(bytes.has_value());
  FUZZ_CHECK_EQ(*bytes, name);
  if (!pageReadsBack(name)) return 0;
  const auto characters = unquote(quoted, Reader::kScript);
  FUZZ_CHECK(characters.has_value());
  FUZZ_CHECK_EQ(*characters, name);
  return 0;
}
