// xUnit.net's v2 XML (written by v2's runners and by v3 with a
// schema-version): assemblies > assembly > collection > test. A collection
// is a group of tests run one after another, not a class: each test names
// its class in its type.
#include <string>
#include <vector>

#include "base/text.h"
#include "junit/dotnet_formats.h"

namespace ruv::junit {
namespace {

std::string_view trim(std::string_view s) { return base::TrimBytes(s, " \t\n\r"); }

// The file name of a path written on Windows or elsewhere.
std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class XUnitReader : public ElementReader {
 public:
  explicit XUnitReader(JUnitSink& sink) : sink_(sink) {}

  std::optional<std::string> Start(std::string_view name, const XmlAttributes& attributes) override {
    const std::string_view parent = open_.empty() ? std::string_view() : std::string_view(open_.back());
    auto attr = [&](std::string_view key) { return std::string(attributes.Get(key).value_or("")); };
    std::optional<std::string> fault;
    if (name == "assembly" && parent == "assemblies") {
      assembly_ = std::string(baseName(trim(attr("name"))));
    } else if (name == "test" && parent == "collection") {
      in_test_ = true;
      test_.Clear();
      type_ = attr("type");
      const std::string display = attr("name");
      // The display name is "Type.Method" by default, arguments after it
      // for a theory's data; a DisplayName of the test's own is kept whole.
      const std::string_view type = trim(type_);
      std::string_view shown = trim(display);
      if (!type.empty() && shown.size() > type.size() + 1 && shown.starts_with(type) && shown[type.size()] == '.') {
        shown.remove_prefix(type.size() + 1);
      }
      test_.name = shown;
      fault = readTimes(attributes);
      const std::string result = std::string(trim(attr("result")));
      if (result == "Pass") {
        test_.outcome = DotnetTest::Outcome::kPassed;
      } else if (result == "Fail") {
        test_.outcome = DotnetTest::Outcome::kFailed;
      } else if (result == "Skip") {
        test_.outcome = DotnetTest::Outcome::kSkipped;
      } else if (result == "NotRun") {
        // v3's explicit tests that were not asked for.
        test_.outcome = DotnetTest::Outcome::kSkipped;
        test_.skip = "not run";
      } else {
        test_.outcome = DotnetTest::Outcome::kFailed;
        test_.kind = "error";
        test_.message = "result \"" + result + "\"";
      }
    } else if (name == "error" && parent == "errors") {
      // A failure outside any test: a clean-up that threw, a fatal error.
      in_error_ = true;
      test_.Clear();
      test_.outcome = DotnetTest::Outcome::kFailed;
      test_.kind = "error";
      const std::string type = std::string(trim(attr("type")));
      test_.name = "(" + (type.empty() ? std::string("error") : type) + ")";
      error_class_ = type == "test-class-cleanup" ? std::string(trim(attr("name"))) : std::string();
    } else if (in_test_ || in_error_) {
      if (name == "failure" && (parent == "test" || parent == "error")) {
        test_.type = attr("exception-type");
      } else if ((name == "message" || name == "stack-trace") && parent == "failure") {
        text_.Begin();
      } else if ((name == "reason" || name == "output") && parent == "test") {
        text_.Begin();
      } else if (name == "warning" && parent == "warnings") {
        text_.Begin();
      } else if (name == "trait" && parent == "traits") {
        test_.properties.emplace_back(attr("name"), attr("value"));
      }
    }
    open_.emplace_back(name);
    return fault;
  }

  void Text(std::string_view text) override { text_.Add(text); }

  std::optional<std::string> End(bool rewrote) override {
    const std::string name = std::move(open_.back());
    open_.pop_back();
    if (text_.On()) {
      std::string& text = text_.Take(rewrote);
      if (name == "message") test_.message = std::move(text);
      if (name == "stack-trace") test_.trace = std::move(text);
      if (name == "reason") test_.skip = std::move(text);
      if (name == "output") test_.out = std::move(text);
      if (name == "warning") {
        if (!test_.warning.empty()) test_.warning += '\n';
        test_.warning += trim(text);
      }
    }
    if (name == "test" && in_test_) {
      in_test_ = false;
      auto [package, className] = SplitDotnetType(type_);
      // No type (other writers of the format leave it out): the test's
      // assembly stands for its class.
      if (className.empty()) className = assembly_.empty() ? std::string_view("(assembly)") : assembly_;
      emit(package, className);
    } else if (name == "error" && in_error_) {
      in_error_ = false;
      auto [package, className] = SplitDotnetType(error_class_);
      if (className.empty()) {
        package = {};
        className = assembly_.empty() ? std::string_view("(assembly)") : assembly_;
      }
      emit(package, className);
    }
    return std::nullopt;
  }

  std::optional<std::string> Finish() override { return std::nullopt; }

 private:
  // time-rtf (a TimeSpan, schema 2 on) where given, else time in seconds.
  std::optional<std::string> readTimes(const XmlAttributes& attributes) {
    if (const auto rtf = attributes.Get("time-rtf"); rtf && !trim(*rtf).empty()) {
      test_.ms = TimeSpanToMilliseconds(*rtf);
      if (!test_.ms) return BadTimeReason(*rtf, "time-rtf", "test", "a time span hh:mm:ss.fffffff");
      return std::nullopt;
    }
    const auto time = attributes.Get("time");
    if (!time || trim(*time).empty()) return std::nullopt;
    test_.ms = DotnetSecondsToMilliseconds(*time);
    if (!test_.ms) return BadTimeReason(*time, "time", "test", "a non-negative number of seconds");
    return std::nullopt;
  }

  void emit(std::string_view package, std::string_view className) {
    const size_t id = sink_.ClassId(package, className);
    MakeDotnetMethod(test_, method_);
    sink_.Method(id, method_);
  }

  JUnitSink& sink_;
  std::vector<std::string> open_;  // the open elements, the root first
  std::string assembly_;           // the open assembly's file name
  bool in_test_ = false;
  bool in_error_ = false;
  std::string type_;         // the open test's type
  std::string error_class_;  // the class an assembly's error names
  DotnetTest test_;
  TextCapture text_;
  report::MethodJSON method_;
};

}  // namespace

std::unique_ptr<ElementReader> MakeXUnitReader(JUnitSink& sink) { return std::make_unique<XUnitReader>(sink); }

}  // namespace ruv::junit
