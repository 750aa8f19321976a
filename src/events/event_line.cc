#include "events/event_line.h"

#include <utf8proc.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace ruv::events {
namespace {

bool isAsciiSpace(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// White space in Unicode's sense (the White_Space property).
bool isSpace(char32_t r) {
  if (r < 0x80) return isAsciiSpace(static_cast<unsigned char>(r));
  if (r < 0x100) return r == 0x85 || r == 0xA0;
  const utf8proc_category_t c = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

// The line without white space at either end. Bytes that are not valid UTF-8
// are not white space, so trimming stops at them. Most lines begin and end
// in ASCII, which is decided without decoding.
std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto b = static_cast<unsigned char>(s[begin]);
    if (b < 0x80) {
      if (!isAsciiSpace(b)) break;
      ++begin;
      continue;
    }
    const auto d = base::DecodeRune(s, begin);
    if (!d.valid || !isSpace(d.rune)) break;
    begin += d.size;
  }
  size_t end = s.size();
  while (end > begin) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!isAsciiSpace(b)) break;
      --end;
      continue;
    }
    // Step back over continuation bytes to the start of the last character;
    // it counts only when it decodes to exactly the bytes up to the end.
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto d = base::DecodeRune(s.substr(0, end), start);
    if (!d.valid || start + d.size != end || !isSpace(d.rune)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

constexpr size_t kLongestKeyword = 7;  // "SKIPPED"

// The index of the first bar among the first eight bytes of line, or a
// larger number when there is none. Eight bytes are looked at in one word:
// the lowest byte flagged by the borrow test is always a true match.
size_t firstBar(std::string_view line) {
  static_assert(kLongestKeyword < 8);
  if (line.size() >= 8) {
    uint64_t word;
    std::memcpy(&word, line.data(), 8);
    constexpr uint64_t kEachByte = 0x0101010101010101;
    const uint64_t x = word ^ (kEachByte * '|');
    const uint64_t bars = (x - kEachByte) & ~x & (kEachByte * 0x80);
    if (bars == 0) return 8;
    // The word holds the bytes in memory order on a little-endian machine.
    if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(__builtin_ctzll(bars)) / 8;
  }
  size_t bar = 0;
  while (bar < line.size() && bar <= kLongestKeyword && line[bar] != '|') ++bar;
  return bar < line.size() && line[bar] == '|' ? bar : line.size() + 8;
}

Keyword keywordOf(std::string_view word) {
  switch (word.size()) {
    case 3: return word == "AND" ? Keyword::kStep : Keyword::kNone;
    case 4: return word == "WHEN" || word == "THEN" ? Keyword::kStep : Keyword::kNone;
    case 5:
      if (word == "GIVEN") return Keyword::kStep;
      return word == "SETUP" ? Keyword::kSetup : Keyword::kNone;
    case 6:
      if (word == "METHOD") return Keyword::kMethod;
      if (word == "PASSED") return Keyword::kPassed;
      if (word == "FAILED") return Keyword::kFailed;
      return word == "STDERR" ? Keyword::kStderr : Keyword::kNone;
    case 7: return word == "SKIPPED" ? Keyword::kSkipped : Keyword::kNone;
    default: return Keyword::kNone;
  }
}

}  // namespace

// Every path returns the one named result, so that it is built where the
// caller wants it: a copy through the stack cost more than the parsing.
EventLine ReadEventLine(std::string_view raw) {
  EventLine event;
  const std::string_view line = trimSpace(raw);
  // No keyword is longer than kLongestKeyword, so a line whose first bar
  // stands further in is skipped without searching the rest of it.
  const size_t bar = firstBar(line);
  if (bar > kLongestKeyword) return event;
  const Keyword keyword = keywordOf(line.substr(0, bar));
  if (keyword == Keyword::kNone || keyword == Keyword::kSkipped) return event;
  event.keyword = keyword;
  event.word = line.substr(0, bar);
  const std::string_view rest = line.substr(bar + 1);
  if (const size_t bar2 = rest.find('|'); bar2 != std::string_view::npos) {
    event.part2 = rest.substr(0, bar2);
    event.part3 = rest.substr(bar2 + 1);
  } else {
    event.part2 = rest;
  }
  return event;
}

}  // namespace ruv::events
