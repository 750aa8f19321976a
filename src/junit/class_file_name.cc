#include "junit/class_file_name.h"

#include <cstdint>
#include <string>

#include "base/utf8.h"

namespace ruv::junit {
namespace {

constexpr std::string_view kExtension = ".json";
constexpr char kHex[] = "0123456789ABCDEF";
// "~" and 16 hexadecimal digits.
constexpr size_t kHashSuffixBytes = 17;

bool mustEscape(unsigned char b, bool escapeDot) {
  return b < 0x20 || b == 0x7F || b == '%' || b == '/' || b == '~' || (escapeDot && b == '.');
}

void appendEscaped(std::string& out, std::string_view name, bool escapeDot) {
  for (size_t i = 0; i < name.size();) {
    // Names are mostly plain ASCII: such a run goes in one piece.
    size_t plain = i;
    while (plain < name.size() && static_cast<unsigned char>(name[plain]) < 0x80 &&
           !mustEscape(static_cast<unsigned char>(name[plain]), escapeDot)) {
      ++plain;
    }
    out.append(name.substr(i, plain - i));
    i = plain;
    if (i == name.size()) break;
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x80) {
      const base::DecodedRune d = base::DecodeRune(name, i);
      if (d.valid) {
        out.append(name.substr(i, d.size));
        i += d.size;
        continue;
      }
    }
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
    ++i;
  }
}

// FNV-1a over both names with their lengths, so that no shift of bytes
// between package and class gives the same input.
uint64_t hashNames(std::string_view package, std::string_view className) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&h](std::string_view bytes) {
    for (const char c : bytes) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
  };
  add(std::to_string(package.size()) + ":");
  add(package);
  add(className);
  return h;
}

// The longest prefix of an escaped name that fits in limit bytes without
// cutting an escape or a UTF-8 sequence in two.
size_t cutPoint(std::string_view escaped, size_t limit) {
  size_t i = 0;
  while (i < escaped.size()) {
    const auto b = static_cast<unsigned char>(escaped[i]);
    size_t size = 1;
    if (b == '%') {
      size = 3;
    } else if (b >= 0x80) {
      size = base::DecodeRune(escaped, i).size;
    }
    if (i + size > limit) break;
    i += size;
  }
  return i;
}

}  // namespace

std::string ClassFileName(std::string_view package, std::string_view className) {
  std::string stem;
  stem.reserve(package.size() + className.size() + kExtension.size() + 1);
  if (!package.empty()) {
    appendEscaped(stem, package, false);
    stem.push_back('.');
  }
  appendEscaped(stem, className, true);
  const size_t maxStem = kMaxFileNameBytes - kExtension.size();
  if (stem.size() > maxStem) {
    stem.resize(cutPoint(stem, maxStem - kHashSuffixBytes));
    const uint64_t h = hashNames(package, className);
    stem.push_back('~');
    for (int shift = 60; shift >= 0; shift -= 4) stem.push_back(kHex[(h >> shift) & 0xF]);
  }
  stem.append(kExtension);
  return stem;
}

std::string NumberedClassFileName(std::string_view file_name, int n) {
  // The escaped names before the cut name's "~" and hash lose what the
  // number needs, so that the name still fits.
  const size_t hash_at = file_name.rfind('~');
  const std::string_view head = file_name.substr(0, hash_at);
  const std::string number = "~" + std::to_string(n);
  const size_t room = kMaxFileNameBytes - kExtension.size() - kHashSuffixBytes - number.size();
  std::string name(head.substr(0, cutPoint(head, room)));
  name.append(file_name.substr(hash_at, kHashSuffixBytes));
  name += number;
  name.append(kExtension);
  return name;
}

bool IsClassFileNameOf(std::string_view name, std::string_view package, std::string_view className) {
  const std::string own = ClassFileName(package, className);
  if (name == own) return true;
  // Only a cut name holds an unescaped "~", and only cut names can meet.
  if (own.find('~') == std::string::npos || !name.ends_with(kExtension)) return false;
  const std::string_view stem = name.substr(0, name.size() - kExtension.size());
  const size_t mark = stem.rfind('~');
  if (mark == std::string_view::npos) return false;
  // "~N", N a number from 2 without leading zeros, as NumberedClassFileName
  // writes it.
  const std::string_view digits = stem.substr(mark + 1);
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return false;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 2 && name == NumberedClassFileName(own, n);
}

}  // namespace ruv::junit
