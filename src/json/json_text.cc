#include "json/json_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cstring>

#include "base/byte_scan.h"
#include "base/utf8.h"

namespace ruv::report {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that are copied as they are: printable ASCII other than " \ < > &.
constexpr bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// Whether a byte of word is not plain ASCII.
constexpr bool hasSpecialByte(uint64_t word) {
  return ((word & base::kEachHighBit) | base::BytesBelow(word, 0x20) | base::BytesEqual(word, '"') |
          base::BytesEqual(word, '\\') | base::BytesEqual(word, '<') | base::BytesEqual(word, '>') |
          base::BytesEqual(word, '&')) != 0;
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes of v that is not plain ASCII. A
// signed comparison with 0x20 takes the controls and every byte with its
// high bit set at once; '"' and '&' differ in one bit only, as do '<' and
// '>', so one comparison takes each pair.
inline unsigned specialBits16(__m128i v) {
  static_assert(('"' | 4) == '&' && ('<' | 2) == '>');
  __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('&')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// The most bytes one byte of a string takes escaped (see MaxJSONStringBytes).
constexpr size_t kMaxEscapedBytes = 6;

// Strings are escaped this many bytes at a time, so that the buffer set aside
// for their worst case stays small whatever their length.
constexpr size_t kPieceBytes = 16 * 1024;

// Copies n plain bytes (n < 16) from p to d in at most two overlapping
// moves of the widest size that fits, rather than byte by byte.
inline void copyShort(char* d, const char* p, size_t n) {
  if (n >= 8) {
    std::memcpy(d, p, 8);
    std::memcpy(d + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, p, 4);
    std::memcpy(d + n - 4, p + n - 4, 4);
  } else if (n > 0) {
    d[0] = p[0];
    d[n / 2] = p[n / 2];
    d[n - 1] = p[n - 1];
  }
}

// The number of plain bytes at the start of s[i, n), found and copied to d,
// when fewer than sixteen bytes are left: the string's last sixteen bytes
// (or eight) are checked at once where the string is that long.
inline size_t copyPlainTail(char* d, const char* p, size_t i, size_t n) {
  const size_t left = n - i;
#if defined(__SSE2__)
  if (n >= 16) {
    const unsigned bits = specialBits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) >> (16 - left);
    const size_t plain = bits == 0 ? left : static_cast<size_t>(__builtin_ctz(bits));
    copyShort(d, p + i, plain);
    return plain;
  }
#endif
  if (left >= 8 && !hasSpecialByte(base::Load8(p + i)) && !hasSpecialByte(base::Load8(p + n - 8))) {
    copyShort(d, p + i, left);
    return left;
  }
  size_t plain = 0;
  while (plain < left && isPlainAscii(static_cast<unsigned char>(p[i + plain]))) {
    d[plain] = p[i + plain];
    ++plain;
  }
  return plain;
}

// Writes the escaped form of s from d, which has space for kMaxEscapedBytes
// bytes for each byte of s, and returns where it ends. Plain runs are copied
// sixteen bytes at a time as they are checked: text is mostly plain.
char* escapeInto(char* d, std::string_view s) {
  const char* const p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    bool special = false;
    while (n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      const unsigned bits = specialBits16(v);
      const size_t plain = bits == 0 ? 16 : static_cast<size_t>(__builtin_ctz(bits));
      i += plain;
      d += plain;
      if (bits != 0) {
        special = true;
        break;
      }
    }
    if (!special) {
#endif
      const size_t plain = copyPlainTail(d, p, i, n);
      i += plain;
      d += plain;
      if (i == n) return d;
#if defined(__SSE2__)
    }
#endif
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      const base::DecodedRune r = base::DecodeRune(s, i);
      if (r.valid && r.rune != 0x2028 && r.rune != 0x2029) {
        std::memcpy(d, p + i, r.size);
        d += r.size;
      } else {
        std::memcpy(d, !r.valid ? "\\ufffd" : r.rune == 0x2028 ? "\\u2028" : "\\u2029", 6);
        d += 6;
      }
      i += r.size;
      continue;
    }
    char short_escape = 0;
    switch (c) {
      case '"': short_escape = '"'; break;
      case '\\': short_escape = '\\'; break;
      case '\b': short_escape = 'b'; break;
      case '\f': short_escape = 'f'; break;
      case '\n': short_escape = 'n'; break;
      case '\r': short_escape = 'r'; break;
      case '\t': short_escape = 't'; break;
      default: break;
    }
    *d++ = '\\';
    if (short_escape != 0) {
      *d++ = short_escape;
    } else {
      std::memcpy(d, "u00", 3);
      d[3] = kHex[c >> 4];
      d[4] = kHex[c & 0xF];
      d += 5;
    }
    ++i;
  }
}

// The length of the piece of s that starts it, at most kPieceBytes long and
// never ending inside a character, so that each piece decodes as the whole.
size_t firstPiece(std::string_view s) {
  if (s.size() <= kPieceBytes) return s.size();
  size_t end = kPieceBytes;
  // A character is at most four bytes: back over up to three continuation
  // bytes to the byte that begins it.
  for (int k = 0; k < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++k) --end;
  return end;
}

}  // namespace

char* WriteJSONString(char* d, std::string_view s) {
  *d++ = '"';
  d = escapeInto(d, s);
  *d++ = '"';
  return d;
}

char* WriteJSONNumber(char* d, double value) {
  // Zero compares equal to negative zero: both are written "0".
  if (value == 0) value = 0;
  return std::to_chars(d, d + kMaxJSONNumberBytes, value, std::chars_format::fixed).ptr;
}

void AppendJSONString(std::string& out, std::string_view s) {
  if (s.size() <= kPieceBytes) {
    const size_t at = out.size();
    out.resize_and_overwrite(at + MaxJSONStringBytes(s.size()), [&](char* buf, size_t) {
      return static_cast<size_t>(WriteJSONString(buf + at, s) - buf);
    });
    return;
  }
  out.push_back('"');
  while (!s.empty()) {
    const std::string_view piece = s.substr(0, firstPiece(s));
    const size_t end = out.size();
    out.resize_and_overwrite(end + kMaxEscapedBytes * piece.size(), [&](char* buf, size_t) {
      return static_cast<size_t>(escapeInto(buf + end, piece) - buf);
    });
    s.remove_prefix(piece.size());
  }
  out.push_back('"');
}

void JSONTextWriter::newline() {
  out_->push_back('\n');
  out_->append(2 * has_members_.size(), ' ');
}

void JSONTextWriter::beginValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;  // the top-level value
  if (has_members_.back()) out_->push_back(',');
  has_members_.back() = true;
  newline();
}

void JSONTextWriter::close(char bracket) {
  const bool had_members = has_members_.back();
  has_members_.pop_back();
  if (had_members) newline();
  out_->push_back(bracket);
}

void JSONTextWriter::BeginObject() {
  beginValue();
  out_->push_back('{');
  has_members_.push_back(false);
}

void JSONTextWriter::EndObject() { close('}'); }

void JSONTextWriter::BeginArray() {
  beginValue();
  out_->push_back('[');
  has_members_.push_back(false);
}

void JSONTextWriter::EndArray() { close(']'); }

void JSONTextWriter::Key(std::string_view key) {
  beginValue();
  AppendJSONString(*out_, key);
  *out_ += ": ";
  after_key_ = true;
}

void JSONTextWriter::String(std::string_view value) {
  beginValue();
  AppendJSONString(*out_, value);
}

void JSONTextWriter::Bool(bool value) {
  beginValue();
  *out_ += value ? "true" : "false";
}

void JSONTextWriter::Int(int64_t value) {
  beginValue();
  *out_ += std::to_string(value);
}

void JSONTextWriter::Number(double value) {
  beginValue();
  const size_t at = out_->size();
  out_->resize_and_overwrite(at + kMaxJSONNumberBytes, [&](char* buf, size_t) {
    return static_cast<size_t>(WriteJSONNumber(buf + at, value) - buf);
  });
}

void JSONTextWriter::Null() {
  beginValue();
  *out_ += "null";
}

}  // namespace ruv::report
