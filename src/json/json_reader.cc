#include "json/json_reader.h"

#include <array>
#include <cstring>

#include "base/byte_scan.h"
#include "base/text.h"
#include "base/utf8.h"

namespace ruv::report {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kEnd = -1;  // peekByte at the end of the stream, or after a read error
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The chunk buffer of the last reader that ended on this thread: the report
// command reads thousands of files one after the other, and allocating and
// freeing 64 KiB for each costs more than reading a small one. Readers alive
// at once on a thread never share it: each takes it for its life.
thread_local std::unique_ptr<char[]> spare_buffer;

std::unique_ptr<char[]> takeBuffer() {
  if (spare_buffer) return std::move(spare_buffer);
  return std::unique_ptr<char[]>(new char[kChunk]);
}

constexpr bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Bytes a string copies as they are, before it looks at them one by one:
// ASCII from space on, less the quotation mark and the backslash. Skipping
// needs no UTF-8 check, so it passes every byte from 0x80 on as well.
constexpr std::array<bool, 256> plainTable(bool high) {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 256; ++c) t[c] = (c < 0x80 || high) && c != '"' && c != '\\';
  return t;
}
constexpr std::array<bool, 256> kPlainStored = plainTable(false);
constexpr std::array<bool, 256> kPlainSkipped = plainTable(true);

// Whether a byte of word ends a run of plain string bytes: one below 0x20,
// '"' or '\\', or (with high) one from 0x80 on.
constexpr bool hasSpecialByte(uint64_t word, bool high) {
  const uint64_t special = base::BytesBelow(word, 0x20) | base::BytesEqual(word, '"') | base::BytesEqual(word, '\\');
  return (special | (high ? word & base::kEachHighBit : 0)) != 0;
}

// 'x' for printable ASCII, the byte's value otherwise: a message must stay
// readable whatever the input holds.
std::string describe(int c) {
  if (c > 0x20 && c < 0x7F) return std::string("character '") + static_cast<char>(c) + "'";
  constexpr char kHex[] = "0123456789abcdef";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
}

}  // namespace

std::string_view JSONKindName(JSONKind kind) {
  switch (kind) {
    case JSONKind::kObject: return "object";
    case JSONKind::kArray: return "array";
    case JSONKind::kString: return "string";
    case JSONKind::kNumber: return "number";
    case JSONKind::kTrue:
    case JSONKind::kFalse: return "boolean";
    case JSONKind::kNull: return "null";
  }
  return "value";
}

JSONReader::JSONReader(base::ByteSource& in) : in_(in), buf_(takeBuffer()), p_(buf_.get()), end_(buf_.get()) {}

JSONReader::~JSONReader() {
  if (!spare_buffer) spare_buffer = std::move(buf_);
}

// Makes n bytes available at p_ unless the stream ends first. The bytes left
// are moved to the front so that a chunk is always read whole; n is small
// (at most one escape pair), so the move is too.
bool JSONReader::fill(size_t n) {
  size_t have = static_cast<size_t>(end_ - p_);
  if (have >= n) return true;
  if (failed()) return false;
  if (read_error_) return have > 0 || fail(std::move(*read_error_));
  if (eof_) return true;
  base_offset_ += static_cast<uint64_t>(p_ - buf_.get());
  std::memmove(buf_.get(), p_, have);
  p_ = buf_.get();
  end_ = buf_.get() + have;
  while (have < n) {
    auto got = in_.Read(end_, kChunk - have);
    if (!got) {
      // The bytes at hand may complete the value (a look-ahead asks for more
      // than the value needs), so the error waits until a byte is missing.
      if (have == 0) return fail(got.error());
      read_error_ = got.error();
      break;
    }
    if (*got == 0) {
      eof_ = true;
      break;
    }
    end_ += *got;
    have += *got;
  }
  return true;
}

int JSONReader::peekByte() {
  if (p_ == end_ && (!fill(1) || p_ == end_)) return kEnd;
  return static_cast<unsigned char>(*p_);
}

int JSONReader::peekNonSpace() {
  for (;;) {
    while (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (!isSpace(c)) return c;
      ++p_;
      // Indentation comes in runs of spaces after a line feed.
      if (c == '\n') {
        while (end_ - p_ >= 8 && base::Load8(p_) == base::kEachByte * ' ') p_ += 8;
      }
    }
    if (!fill(1) || p_ == end_) return kEnd;
  }
}

bool JSONReader::fail(base::Error error) {
  if (!error_) error_ = std::move(error);
  return false;
}

bool JSONReader::failEof() {
  if (failed()) return false;  // the stream's own error stays the one reported
  if (read_error_) return fail(std::move(*read_error_));
  return fail(base::Error(started_ ? "unexpected EOF" : "EOF"));
}

bool JSONReader::failSyntax(int c, std::string_view context) {
  if (c == kEnd) return failEof();
  std::string message = "invalid " + describe(c);
  message += ' ';
  message += context;
  message += " at offset " + std::to_string(offset());
  return fail(base::Error(std::move(message)));
}

std::optional<JSONKind> JSONReader::Peek() {
  if (failed()) return std::nullopt;
  const int c = peekNonSpace();
  JSONKind kind;
  switch (c) {
    case '{': kind = JSONKind::kObject; break;
    case '[': kind = JSONKind::kArray; break;
    case '"': kind = JSONKind::kString; break;
    case 't': kind = JSONKind::kTrue; break;
    case 'f': kind = JSONKind::kFalse; break;
    case 'n': kind = JSONKind::kNull; break;
    default:
      if (c == '-' || isDigit(c)) {
        kind = JSONKind::kNumber;
        break;
      }
      failSyntax(c, "looking for beginning of value");
      return std::nullopt;
  }
  started_ = true;
  return kind;
}

bool JSONReader::open() {
  ++p_;
  if (++depth_ > kMaxDepth) {
    --p_;
    return fail(base::Error("nesting deeper than " + std::to_string(kMaxDepth) + " levels at offset " +
                            std::to_string(offset())));
  }
  return true;
}

void JSONReader::close() {
  ++p_;
  --depth_;
}

bool JSONReader::AtEnd(uint64_t& at) {
  if (failed()) return false;
  const int c = peekNonSpace();
  at = offset();
  // The end of the stream, or a read that failed, which is kept as failed() has it.
  return c == kEnd && !failed();
}

bool JSONReader::BeginObject() {
  if (failed() || !open()) return false;
  first_ = true;
  return true;
}

bool JSONReader::BeginArray() {
  if (failed() || !open()) return false;
  first_ = true;
  return true;
}

// Reads a member's key and its colon; c is the byte where the key must begin.
bool JSONReader::memberKey(int c, std::string* key) {
  if (c != '"') return failSyntax(c, "looking for beginning of object key string");
  ++p_;
  if (!(key ? stringBody<true>(key) : stringBody<false>(nullptr))) return false;
  c = peekNonSpace();
  if (c != ':') return failSyntax(c, "after object key");
  ++p_;
  return true;
}

bool JSONReader::NextMember(std::string& key) {
  if (failed()) return false;
  int c = peekNonSpace();
  if (c == '}') {
    first_ = false;
    close();
    return false;
  }
  if (!first_) {
    if (c != ',') return failSyntax(c, "after object key:value pair");
    ++p_;
    c = peekNonSpace();
  }
  first_ = false;
  key.clear();
  return memberKey(c, &key);
}

bool JSONReader::NextElement() {
  if (failed()) return false;
  const int c = peekNonSpace();
  if (c == ']') {
    first_ = false;
    close();
    return false;
  }
  if (first_) {
    first_ = false;
    // The element's own Peek judges its first byte.
    return c == kEnd ? failEof() : true;
  }
  if (c != ',') return failSyntax(c, "after array element");
  ++p_;
  return true;
}

bool JSONReader::literal(std::string_view word) {
  ++p_;  // Peek saw the first letter
  for (size_t i = 1; i < word.size(); ++i) {
    const int c = peekByte();
    if (c != word[i]) {
      std::string context = "in literal ";
      context += word;
      context += " (expecting '";
      context += word[i];
      context += "')";
      return failSyntax(c, context);
    }
    ++p_;
  }
  return true;
}

bool JSONReader::ReadBool(bool& value) {
  if (failed()) return false;
  value = *p_ == 't';
  return literal(value ? "true" : "false");
}

bool JSONReader::ReadNull() { return !failed() && literal("null"); }

bool JSONReader::ReadString(std::string& out) {
  if (failed()) return false;
  out.clear();
  ++p_;
  return stringBody<true>(&out);
}

bool JSONReader::ReadNumber(std::string& text) {
  if (failed()) return false;
  text.clear();
  return number(&text);
}

// Consumes the byte at p_, kept in text when text is given. A number's bytes
// are copied as they go: a refill may move them within the buffer.
void JSONReader::take(std::string* text) {
  if (text) text->push_back(*p_);
  ++p_;
}

// Consumes the run of digits that starts at p_; returns the byte after it.
int JSONReader::skipDigits(std::string* text) {
  int c;
  do {
    take(text);
  } while (isDigit(c = peekByte()));
  return c;
}

// Consumes a number, kept in text when text is given.
bool JSONReader::number(std::string* text) {
  int c = peekByte();
  if (c == '-') {
    take(text);
    c = peekByte();
  }
  if (c == '0') {
    take(text);
    c = peekByte();
  } else if (c >= '1' && c <= '9') {
    c = skipDigits(text);
  } else {
    return failSyntax(c, "in numeric literal");
  }
  if (c == '.') {
    take(text);
    c = peekByte();
    if (!isDigit(c)) return failSyntax(c, "after decimal point in numeric literal");
    c = skipDigits(text);
  }
  if (c == 'e' || c == 'E') {
    take(text);
    c = peekByte();
    if (c == '+' || c == '-') {
      take(text);
      c = peekByte();
    }
    if (!isDigit(c)) return failSyntax(c, "in exponent of numeric literal");
    skipDigits(text);
  }
  // The end of the stream completes a number; a read error does not.
  return !failed();
}

// Reads four hexadecimal digits at p_[at], after fill has been asked for them.
bool JSONReader::hex4(size_t at, char32_t& value) {
  value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    if (p_ + i >= end_) {
      p_ = end_;
      return failEof();
    }
    const int digit = base::HexValue(static_cast<unsigned char>(p_[i]));
    if (digit < 0) {
      p_ += i;
      return failSyntax(static_cast<unsigned char>(*p_), "in \\u hexadecimal character escape");
    }
    value = value << 4 | static_cast<char32_t>(digit);
  }
  return true;
}

// Reads the escape at p_ (a backslash). A surrogate escape is combined with a
// following low-surrogate escape; one that cannot be combined reads as
// U+FFFD and leaves the escape after it to be read on its own.
template <bool kStore>
bool JSONReader::escape(std::string* out) {
  if (!fill(kStore ? 12 : 6)) return false;
  if (end_ - p_ < 2) {
    p_ = end_;
    return failEof();
  }
  char plain;
  switch (p_[1]) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      char32_t rune;
      if (!hex4(2, rune)) return false;
      if constexpr (kStore) {
        if (rune >= 0xD800 && rune <= 0xDFFF) {
          char32_t low;
          if (rune <= 0xDBFF && end_ - p_ >= 12 && p_[6] == '\\' && p_[7] == 'u' &&
              base::HexValue(static_cast<unsigned char>(p_[8])) >= 0 &&
              base::HexValue(static_cast<unsigned char>(p_[9])) >= 0 &&
              base::HexValue(static_cast<unsigned char>(p_[10])) >= 0 &&
              base::HexValue(static_cast<unsigned char>(p_[11])) >= 0 && hex4(8, low) && low >= 0xDC00 &&
              low <= 0xDFFF) {
            base::AppendRune(*out, 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00));
            p_ += 12;
            return true;
          }
          rune = base::kReplacementChar;
        }
        base::AppendRune(*out, rune);
      }
      p_ += 6;
      return true;
    }
    default: ++p_; return failSyntax(static_cast<unsigned char>(*p_), "in string escape code");
  }
  if constexpr (kStore) out->push_back(plain);
  p_ += 2;
  return true;
}

// Reads a string after its opening quotation mark, through the closing one.
template <bool kStore>
bool JSONReader::stringBody(std::string* out) {
  const std::array<bool, 256>& plain = kStore ? kPlainStored : kPlainSkipped;
  for (;;) {
    const char* run = p_;
    while (end_ - p_ >= 8 && !hasSpecialByte(base::Load8(p_), kStore)) p_ += 8;
    while (p_ < end_ && plain[static_cast<unsigned char>(*p_)]) ++p_;
    if constexpr (kStore) out->append(run, static_cast<size_t>(p_ - run));
    if (p_ == end_) {
      if (!fill(1)) return false;
      if (p_ == end_) return failEof();
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!escape<kStore>(out)) return false;
      continue;
    }
    if (c < 0x20) return failSyntax(c, "in string literal");
    if constexpr (kStore) {
      // A character from 0x80 on: take it whole when it is valid UTF-8, one
      // U+FFFD for this byte when it is not.
      if (!fill(4)) return false;
      const base::DecodedRune d = base::DecodeRune(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
      if (d.valid) {
        out->append(p_, d.size);
      } else {
        out->append(kReplacement);
      }
      p_ += d.size;
    }
  }
}

// Walks the value with its own stack of open brackets, so that depth costs
// memory on the heap rather than frames on the call stack.
bool JSONReader::SkipValue() {
  if (failed()) return false;
  skip_stack_.clear();
  for (;;) {
    // At the beginning of a value.
    int c = peekNonSpace();
    switch (c) {
      case '{':
      case '[': {
        if (!open()) return false;
        skip_stack_.push_back(static_cast<char>(c));
        const int next = peekNonSpace();
        // An empty container is closed below like any other.
        if (next == (c == '{' ? '}' : ']')) break;
        if (c == '{' && !memberKey(next, nullptr)) return false;
        continue;
      }
      case '"':
        ++p_;
        if (!stringBody<false>(nullptr)) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (c != '-' && !isDigit(c)) return failSyntax(c, "looking for beginning of value");
        if (!number(nullptr)) return false;
    }
    // After a value: close what ends here, then step to the next member or
    // element, or finish when nothing is open.
    for (;;) {
      if (skip_stack_.empty()) return true;
      const bool in_object = skip_stack_.back() == '{';
      c = peekNonSpace();
      if (c == (in_object ? '}' : ']')) {
        close();
        skip_stack_.pop_back();
        continue;
      }
      if (c != ',') return failSyntax(c, in_object ? "after object key:value pair" : "after array element");
      ++p_;
      if (in_object && !memberKey(peekNonSpace(), nullptr)) return false;
      break;
    }
  }
}

}  // namespace ruv::report
