/*
 * Trims given bytes off both ends of a view and lowers the first letter of a capitalised message.
 */
#include "base/text.h"

#include <cctype>

namespace ruv::base {

std::string_view TrimBytes(std::string_view s, std::string_view bytes) {
  const size_t first = s.find_first_not_of(bytes);
  // Without this return, an empty or fully trimmed s would make substr throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(bytes) - first + 1);
}

std::string LowerFirstLetter(std::string text) {
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace ruv::base
