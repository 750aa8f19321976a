// Builds JSON text by the program's text rules: members in the order given,
// two-space layout, {} and [] for empty containers, HTML-safe escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::report {

// Appends s as a JSON string literal: '"' and '\' escaped, \b \f \n \r \t,
// \u00XX for other controls and for < > &, \u2028 and \u2029, and one \ufffd
// for every byte outside valid UTF-8.
void AppendJSONString(std::string& out, std::string_view s);

// The most bytes WriteJSONString writes for a string of n bytes: six for a
// byte ("\u0000", or "\ufffd" for a byte outside UTF-8) and the quotes.
constexpr size_t MaxJSONStringBytes(size_t n) { return 6 * n + 2; }

// Writes s from d as AppendJSONString appends it, where d has space for
// MaxJSONStringBytes(s.size()) bytes, and returns where it ends. For strings
// whose worst case may be set aside at once, such as one line of a log.
char* WriteJSONString(char* d, std::string_view s);

// The most bytes WriteJSONNumber writes: a double's longest fixed notation
// is a subnormal's, "0." and 323 zeros before its digits.
inline constexpr size_t kMaxJSONNumberBytes = 400;

// Writes a finite value from d in fixed notation with the fewest digits that
// read back as the same double, and returns where it ends: never an
// exponent, no fraction for a whole number ("12", "1234.567", "0.001",
// "3000000"), and negative zero as "0".
char* WriteJSONNumber(char* d, double value);

// A string that AppendJSONParts writes as a JSON string literal.
struct JSONLiteral {
  std::string_view text;
};

// Appends the parts to out in one step, text as it stands and each
// JSONLiteral escaped: for writers that build many small pieces of fixed
// text around short strings. The literals' worst case is set aside first,
// so they must be short enough for WriteJSONString.
template <typename... Parts>
void AppendJSONParts(std::string& out, const Parts&... parts);

namespace json_parts {
inline size_t mostBytes(std::string_view text) { return text.size(); }
inline size_t mostBytes(JSONLiteral literal) { return MaxJSONStringBytes(literal.text.size()); }
inline char* put(char* d, std::string_view text) {
  std::memcpy(d, text.data(), text.size());
  return d + text.size();
}
inline char* put(char* d, JSONLiteral literal) { return WriteJSONString(d, literal.text); }
}  // namespace json_parts

template <typename... Parts>
void AppendJSONParts(std::string& out, const Parts&... parts) {
  const size_t at = out.size();
  out.resize_and_overwrite(at + (json_parts::mostBytes(parts) + ...), [&](char* buf, size_t) {
    char* d = buf + at;
    ((d = json_parts::put(d, parts)), ...);
    return static_cast<size_t>(d - buf);
  });
}

// Appends JSON values to a string with indentation, one member or element a
// line. The caller writes a well-formed sequence: a Key before each object
// member's value, and every Begin matched by its End.
class JSONTextWriter {
 public:
  explicit JSONTextWriter(std::string& out) : out_(&out) {}

  // Goes on appending to out instead, as if the text so far stood there:
  // for text that is handed on in parts as it grows.
  void Retarget(std::string& out) { out_ = &out; }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view value);
  void Bool(bool value);
  void Int(int64_t value);
  // A finite value, as WriteJSONNumber writes it.
  void Number(double value);
  void Null();

 private:
  // Starts a value: a new line and indentation when it opens an element of
  // an array, nothing after a key.
  void beginValue();
  void newline();
  void close(char bracket);

  std::string* out_;
  // One entry per open container: whether it has a member yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

}  // namespace ruv::report
