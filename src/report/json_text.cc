#include "report/json_text.h"

#include "base/utf8.h"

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

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Copy runs of plain bytes at once: most text is plain ASCII.
    size_t start = i;
    while (i < s.size() && isPlainAscii(static_cast<unsigned char>(s[i]))) ++i;
    out.append(s.data() + start, i - start);
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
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
      ++i;
      continue;
    }
    const base::DecodedRune d = base::DecodeRune(s, i);
    if (!d.valid) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028) {
      out += "\\u2028";
    } else if (d.rune == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.data() + i, d.size);
    }
    i += d.size;
  }
  out.push_back('"');
}

void JsonTextWriter::newline() {
  out_.push_back('\n');
  out_.append(2 * has_members_.size(), ' ');
}

void JsonTextWriter::beginValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;  // the top-level value
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  newline();
}

void JsonTextWriter::close(char bracket) {
  const bool had_members = has_members_.back();
  has_members_.pop_back();
  if (had_members) newline();
  out_.push_back(bracket);
}

void JsonTextWriter::BeginObject() {
  beginValue();
  out_.push_back('{');
  has_members_.push_back(false);
}

void JsonTextWriter::EndObject() { close('}'); }

void JsonTextWriter::BeginArray() {
  beginValue();
  out_.push_back('[');
  has_members_.push_back(false);
}

void JsonTextWriter::EndArray() { close(']'); }

void JsonTextWriter::Key(std::string_view key) {
  beginValue();
  AppendJsonString(out_, key);
  out_ += ": ";
  after_key_ = true;
}

void JsonTextWriter::String(std::string_view value) {
  beginValue();
  AppendJsonString(out_, value);
}

void JsonTextWriter::Bool(bool value) {
  beginValue();
  out_ += value ? "true" : "false";
}

void JsonTextWriter::Int(int64_t value) {
  beginValue();
  out_ += std::to_string(value);
}

void JsonTextWriter::Null() {
  beginValue();
  out_ += "null";
}

}  // namespace ruv::report
