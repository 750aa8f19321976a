/*
 * Escapes strings for JSON and lays values out as indented text. Key and each call that starts a
 * value go through beginValue, which writes the comma, line break and indentation due at that
 * point. An opened container pushes an entry on has_members_ and close pops it, so the stack's
 * depth is also the indentation.
 */
#include "report/json_text.h"

#include "base/utf8.h"
#include "report/byte_scan.h"

namespace ruv::report {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendU00(std::string& out, unsigned char c) {
  out += "\\u00";
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Bytes that are copied as they are: printable ASCII other than " \ < > &.
constexpr bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// Whether a byte of word is not plain ASCII.
constexpr bool hasSpecialByte(uint64_t word) {
  return ((word & kEachHighBit) | BytesBelow(word, 0x20) | BytesEqual(word, '"') | BytesEqual(word, '\\') |
          BytesEqual(word, '<') | BytesEqual(word, '>') | BytesEqual(word, '&')) != 0;
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  // Bytes that stand unchanged (plain ASCII and valid UTF-8 other than
  // U+2028 and U+2029) are copied a run at a time, from run to i.
  size_t run = 0;
  size_t i = 0;
  // The word test only tells that one of eight bytes is special; the byte loop after it finds
  // which, and also covers a tail shorter than eight.
  while (i < s.size()) {
    while (s.size() - i >= 8 && !hasSpecialByte(Load8(s.data() + i))) i += 8;
    while (i < s.size() && isPlainAscii(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const base::DecodedRune d = base::DecodeRune(s, i);
      // Only i moves here, so the character stays in the pending run.
      if (d.valid && d.rune != 0x2028 && d.rune != 0x2029) {
        i += d.size;
        continue;
      }
      out.append(s.data() + run, i - run);
      out += !d.valid ? "\\ufffd" : d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      i += d.size;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: appendU00(out, c);
    }
    run = ++i;
  }
  out.append(s.data() + run, i - run);
  out.push_back('"');
}

void JSONTextWriter::newline() {
  out_->push_back('\n');
  out_->append(2 * has_members_.size(), ' ');
}

void JSONTextWriter::beginValue() {
  // Key has already written the comma and indentation, so the value stays on its line.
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
  // Popped before newline() so that the bracket lines up with the line that opened the container;
  // an empty one closes at once, as {} or [].
  has_members_.pop_back();
  if (had_members) newline();
  out_->push_back(bracket);
}

void JSONTextWriter::BeginObject() {
  beginValue();
  out_->push_back('{');
  // Pushed after beginValue, which has to mark the parent's entry, not this one.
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

void JSONTextWriter::Null() {
  beginValue();
  *out_ += "null";
}

}  // namespace ruv::report
