// Per-class files written by tests as a test runner might write them: one
// line, members in the order the program writes them, only those given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ruv::testing {

// One step or mark of a method, written {"type": ..., "text": ...}.
struct LabelText {
  std::string type;
  std::string text;
};

// One method of a per-class file; a member left unset is left out.
struct MethodText {
  std::string name{};
  std::optional<std::string> display{};
  std::optional<bool> success{};  // none: no outcome, counted as skipped
  std::optional<double> duration_ms{};
  std::optional<std::string> exception{};
  std::vector<LabelText> labels{};  // left out when empty
};

// A per-class file built member by member. Names and texts are given as
// they are meant, and escaped where JSON needs it:
//   ClassFile("p", "C").Display("C").Method({.name = "m", .success = true}).Text()
// gives {"packageName": "p", "className": "C", "displayName": "C",
// "methods": [{"methodName": "m", "success": true}]} and a newline.
class ClassFile {
 public:
  ClassFile(std::string package, std::string class_name);

  // The class's display name; left out unless given.
  ClassFile& Display(std::string name);
  // The class's own time; left out unless given.
  ClassFile& DurationMs(double ms);
  // Adds a method after those added before.
  ClassFile& Method(MethodText method);

  // The file's text: one line of JSON and a newline.
  std::string Text() const;

 private:
  std::string package_;
  std::string class_name_;
  std::optional<std::string> display_;
  std::optional<double> duration_ms_;
  std::vector<MethodText> methods_;
};

}  // namespace ruv::testing
