// Builds JSON text by the program's text rules: members in the order given,
// two-space layout, {} and [] for empty containers, HTML-safe escaping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::report {

// Appends s as a JSON string literal: '"' and '\' escaped, \b \f \n \r \t,
// \u00XX for other controls and for < > &, \u2028 and \u2029, and one \ufffd
// for every byte outside valid UTF-8.
void AppendJSONString(std::string& out, std::string_view s);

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
