/*
 * Builds the JSON text of a per-class file by appending to one string. The setters store what they
 * are given and return the object, so that calls chain; Text then walks the stored members in a
 * fixed order and changes nothing, so it can be called again after more are added. The name that
 * opens each object is always written, which lets every optional member after it start with a
 * comma.
 */
#include "support/class_file.h"

#include <charconv>
#include <utility>

namespace ruv::testing {
namespace {

// Escapes kept to what JSON requires, so that the text reads as the test
// wrote its names: quotes, backslashes and control characters.
void appendString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass for a control
        // character without the cast; with it, such bytes are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The shortest text that reads back as ms: 12 for 12.0, 0.4 for 0.4.
void appendNumber(std::string& out, double ms) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, ms);
  // On an error the range is empty and nothing is appended.
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// Starts with a comma, so another member must come before it; key is written unescaped.
void appendMember(std::string& out, const char* key, const std::string& value) {
  out += ", \"";
  out += key;
  out += "\": ";
  appendString(out, value);
}

void appendMethod(std::string& out, const MethodText& m) {
  out += "{\"methodName\": ";
  appendString(out, m.name);
  if (m.display) appendMember(out, "displayName", *m.display);
  // Tests first whether an outcome was given, then its value, so false is still written.
  if (m.success) out += *m.success ? ", \"success\": true" : ", \"success\": false";
  if (m.duration_ms) {
    out += ", \"durationMs\": ";
    appendNumber(out, *m.duration_ms);
  }
  if (m.exception) appendMember(out, "exceptionText", *m.exception);
  if (!m.labels.empty()) {
    out += ", \"labels\": [";
    for (size_t i = 0; i < m.labels.size(); ++i) {
      out += i > 0 ? ", {\"type\": " : "{\"type\": ";
      appendString(out, m.labels[i].type);
      appendMember(out, "text", m.labels[i].text);
      out += '}';
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

ClassFile::ClassFile(std::string package, std::string class_name)
    : package_(std::move(package)), class_name_(std::move(class_name)) {}

ClassFile& ClassFile::Display(std::string name) {
  display_ = std::move(name);
  return *this;
}

ClassFile& ClassFile::DurationMs(double ms) {
  duration_ms_ = ms;
  return *this;
}

ClassFile& ClassFile::Method(MethodText method) {
  methods_.push_back(std::move(method));
  return *this;
}

std::string ClassFile::Text() const {
  std::string out = "{\"packageName\": ";
  appendString(out, package_);
  appendMember(out, "className", class_name_);
  if (display_) appendMember(out, "displayName", *display_);
  if (duration_ms_) {
    out += ", \"durationMs\": ";
    appendNumber(out, *duration_ms_);
  }
  out += ", \"methods\": [";
  for (size_t i = 0; i < methods_.size(); ++i) {
    if (i > 0) out += ", ";
    appendMethod(out, methods_[i]);
  }
  out += "]}\n";
  return out;
}

}  // namespace ruv::testing
