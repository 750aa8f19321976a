// NUnit 3's result XML: test-run > test-suite (assembly, namespaces,
// fixtures, parametrised methods and theories, nested) > test-case. A
// suite's result mostly only sums up its tests'; tests come from test-case
// elements alone, but for a suite's own failure that no test case carries.
#include <string>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "junit/dotnet_formats.h"

namespace ruv::junit {
namespace {

std::string_view trim(std::string_view s) { return base::TrimBytes(s, " \t\n\r"); }

// The name of the method that takes a suite's own failure, as for JUnit.
constexpr std::string_view kSuiteMethod = "(suite)";

// What a test case or suite element says of itself.
struct Node {
  std::string result;
  std::string label;
  std::string site;
  std::string failure;  // failure/message
  std::string trace;    // failure/stack-trace, or else the first assertion's
  std::string reason;   // reason/message
  std::string output;
  std::string assertion;  // the first assertion's message (a warning's text)
  std::optional<double> ms;
};

struct Suite {
  std::string type;
  std::string name;
  std::string fullname;
  std::string classname;
  Node node;
  bool has_children = false;                  // a test-suite or test-case in it
  std::vector<std::pair<std::string, std::string>> properties;  // a fixture's own, not NUnit's "_..."
  std::unordered_set<size_t> classes;         // classes its properties reached
};

class NUnitReader : public ElementReader {
 public:
  explicit NUnitReader(JUnitSink& sink) : sink_(sink) {}

  std::optional<std::string> Start(std::string_view name, const XmlAttributes& attributes) override {
    const std::string_view parent = open_.empty() ? std::string_view() : std::string_view(open_.back());
    const std::string_view grand =
        open_.size() < 2 ? std::string_view() : std::string_view(open_[open_.size() - 2]);
    auto attr = [&](std::string_view key) { return std::string(attributes.Get(key).value_or("")); };
    std::optional<std::string> fault;
    const bool owner = parent == "test-case" || parent == "test-suite";
    if ((name == "test-suite" || name == "test-case") && (parent == "test-run" || parent == "test-suite")) {
      if (!suites_.empty()) suites_.back().has_children = true;
      Node* node = nullptr;
      if (name == "test-suite") {
        Suite& suite = suites_.emplace_back();
        suite.type = attr("type");
        suite.name = attr("name");
        suite.fullname = attr("fullname");
        suite.classname = attr("classname");
        node = &suite.node;
      } else {
        in_case_ = true;
        case_ = Node();
        case_name_ = attr("name");
        case_classname_ = attr("classname");
        properties_.clear();
        node = &case_;
      }
      node->result = trim(attr("result"));
      node->label = trim(attr("label"));
      node->site = trim(attr("site"));
      fault = readTime(attributes, name, node->ms);
    } else if (owner && name == "failure") {
      target_ = &node().failure;
    } else if (owner && name == "reason") {
      target_ = &node().reason;
    } else if (name == "message" && (parent == "failure" || parent == "reason") && target_ != nullptr) {
      text_.Begin();
    } else if (name == "stack-trace" && parent == "failure" && (grand == "test-case" || grand == "test-suite")) {
      trace_ = &node().trace;
      text_.Begin();
    } else if ((name == "message" || name == "stack-trace") && parent == "assertion" && in_case_) {
      text_.Begin();
    } else if (name == "output" && parent == "test-case") {
      text_.Begin();
    } else if (name == "property" && parent == "properties" && (grand == "test-case" || grand == "test-suite")) {
      std::string key = attr("name");
      // NUnit's own properties (_SKIPREASON, _PID, _JOINTYPE) say nothing
      // the result does not.
      if (!key.starts_with('_')) {
        if (grand == "test-case") {
          properties_.emplace_back(std::move(key), attr("value"));
        } else if (!suites_.empty() && suites_.back().type == "TestFixture") {
          suites_.back().properties.emplace_back(std::move(key), attr("value"));
        }
      }
    }
    open_.emplace_back(name);
    return fault;
  }

  void Text(std::string_view text) override { text_.Add(text); }

  std::optional<std::string> End(bool rewrote) override {
    const std::string name = std::move(open_.back());
    open_.pop_back();
    const std::string_view parent = open_.empty() ? std::string_view() : std::string_view(open_.back());
    if (text_.On()) {
      std::string& text = text_.Take(rewrote);
      if (name == "message" && parent == "assertion") {
        if (case_.assertion.empty()) case_.assertion = std::move(text);
      } else if (name == "stack-trace" && parent == "assertion") {
        if (case_.trace.empty()) case_.trace = std::move(text);
      } else if (name == "stack-trace" && trace_ != nullptr) {
        *trace_ = std::move(text);
        trace_ = nullptr;
      } else if (name == "message" && target_ != nullptr) {
        *target_ = std::move(text);
      } else if (name == "output") {
        case_.output = std::move(text);
      }
    }
    if (name == "failure" || name == "reason") target_ = nullptr;
    if (name == "test-case" && in_case_) {
      in_case_ = false;
      finishCase();
    } else if (name == "test-suite" && !suites_.empty()) {
      finishSuite();
      suites_.pop_back();
    }
    return std::nullopt;
  }

  std::optional<std::string> Finish() override { return std::nullopt; }

 private:
  Node& node() { return in_case_ ? case_ : suites_.back().node; }

  // duration in seconds, or time in the early layout.
  static std::optional<std::string> readTime(const XmlAttributes& attributes, std::string_view element,
                                             std::optional<double>& ms) {
    std::string_view key = "duration";
    auto value = attributes.Get(key);
    if (!value) {
      key = "time";
      value = attributes.Get(key);
    }
    if (!value || trim(*value).empty()) return std::nullopt;
    ms = DotnetSecondsToMilliseconds(*value);
    if (!ms) return BadTimeReason(*value, key, element, "a non-negative number of seconds");
    return std::nullopt;
  }

  // The class of what the innermost fixture holds: the fixture's name (an
  // instance of a parametrised or generic fixture carries its arguments,
  // "PriceTest(42)", so that the instances stay apart) in the namespace of
  // its class.
  std::pair<std::string, std::string> fixtureClass() const {
    for (auto it = suites_.rbegin(); it != suites_.rend(); ++it) {
      if (it->type != "TestFixture") continue;
      const std::string_view qualified = trim(it->classname).empty() ? it->fullname : it->classname;
      auto [package, className] = SplitDotnetType(qualified);
      const std::string_view shown = trim(it->name);
      return {std::string(package), std::string(shown.empty() ? className : shown)};
    }
    return {};
  }

  size_t classOfCase() {
    auto [package, className] = fixtureClass();
    if (className.empty()) {
      auto [p, c] = SplitDotnetType(case_classname_);
      package = p;
      className = c.empty() ? std::string("(no fixture)") : std::string(c);
    }
    return classId(package, className);
  }

  // The class's id, once given the properties of the fixtures around.
  size_t classId(std::string_view package, std::string_view className) {
    const size_t id = sink_.ClassId(package, className);
    for (Suite& suite : suites_) {
      if (suite.properties.empty() || !suite.classes.insert(id).second) continue;
      for (const auto& [key, value] : suite.properties) sink_.Setup(id, key, value);
    }
    return id;
  }

  // Fills test_ with the outcome of a test case or suite.
  void outcome(const Node& node) {
    const std::string_view result = node.result;
    const std::string_view label = node.label;
    test_.message = trim(node.failure);
    test_.trace = node.trace;
    test_.out = node.output;
    test_.ms = node.ms;
    auto reason = [&](std::string_view kind) {
      const std::string_view text = trim(node.reason);
      if (kind.empty()) return std::string(text);
      return text.empty() ? std::string(kind) : std::string(kind) + ": " + std::string(text);
    };
    if (result == "Passed") {
      test_.outcome = DotnetTest::Outcome::kPassed;
    } else if (result == "Warning") {
      // Assert.Warn and Warn.If: the test passed, with a warning to read.
      test_.outcome = DotnetTest::Outcome::kPassed;
      test_.warning = trim(node.reason).empty() ? node.assertion : node.reason;
    } else if (result == "Failed") {
      test_.outcome = DotnetTest::Outcome::kFailed;
      if (label == "Error" || label == "Invalid" || label == "Cancelled") {
        test_.kind = "error";
        if (test_.message.empty()) test_.message = trim(node.reason);
        if (test_.message.empty() && label != "Error") test_.message = label == "Invalid" ? "invalid" : "cancelled";
      } else {
        test_.kind = "failure";
        // A label of free text (a timeout) says what failed where the
        // failure has no message.
        if (test_.message.empty()) test_.message = label;
      }
    } else if (result == "Skipped") {
      test_.outcome = DotnetTest::Outcome::kSkipped;
      // An early NUnit 3 wrote a test that cannot run (a method that is
      // not public) as skipped, "Invalid", and counted it so; later ones
      // write it as failed.
      test_.skip = reason(label == "Explicit" ? "explicit" : label == "Invalid" ? "invalid" : "");
    } else if (result == "Inconclusive") {
      test_.outcome = DotnetTest::Outcome::kSkipped;
      test_.skip = reason("inconclusive");
    } else {
      test_.outcome = DotnetTest::Outcome::kFailed;
      test_.kind = "error";
      test_.message = "result \"" + std::string(result) + "\"";
    }
  }

  void finishCase() {
    test_.Clear();
    test_.name = trim(case_name_);
    outcome(case_);
    test_.properties = std::move(properties_);
    properties_.clear();
    const size_t id = classOfCase();
    MakeDotnetMethod(test_, method_);
    sink_.Method(id, method_);
  }

  // A suite's own failure, which no test case carries, becomes a method
  // "(suite)": a suite with no tests at all that failed (a fixture that
  // cannot be made), and a fixture's one-time tear-down that failed after
  // its tests passed. A failure of the suite's set-up is copied to each of
  // its tests, and one "of the child tests" only sums them up. A suite
  // without tests that was skipped counts no test, as NUnit counts it.
  void finishSuite() {
    Suite& suite = suites_.back();
    const Node& node = suite.node;
    const bool empty = !suite.has_children && node.result == "Failed";
    const bool tearDown = node.site == "TearDown" && node.result == "Failed";
    if (suite.type == "TestFixture" && suite.has_children && node.ms) {
      auto [package, className] = fixtureClass();
      sink_.ClassDuration(classId(package, className), *node.ms);
    }
    if (!empty && !tearDown) return;
    test_.Clear();
    test_.name = kSuiteMethod;
    outcome(node);
    test_.ms.reset();
    auto [package, className] = fixtureClass();
    if (className.empty()) {
      package.clear();
      className = trim(suite.name);
    }
    const size_t id = classId(package, className);
    MakeDotnetMethod(test_, method_);
    sink_.Method(id, method_);
  }

  JUnitSink& sink_;
  std::vector<std::string> open_;  // the open elements, the root first
  std::vector<Suite> suites_;      // the open suites, outermost first
  bool in_case_ = false;
  Node case_;  // the open test case
  std::string case_name_;
  std::string case_classname_;
  std::vector<std::pair<std::string, std::string>> properties_;  // the open test case's
  std::string* target_ = nullptr;  // where the open failure's or reason's message goes
  std::string* trace_ = nullptr;   // where the open failure's stack trace goes
  DotnetTest test_;
  TextCapture text_;
  report::MethodJSON method_;
};

}  // namespace

std::unique_ptr<ElementReader> MakeNUnitReader(JUnitSink& sink) { return std::make_unique<NUnitReader>(sink); }

}  // namespace ruv::junit
