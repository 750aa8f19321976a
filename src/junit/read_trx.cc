// TRX, the test results of Visual Studio and `dotnet test --logger trx`:
// TestRun > Results > UnitTestResult (the outcome, time and texts of one
// run of a test, by the test's id) and TestRun > TestDefinitions > UnitTest
// (the test of that id: its class and method). The two sections come in
// either order, so a result is joined with its test's definition where
// both have been read: a result whose definition came first goes to the
// sink as it ends; one read before its definition waits, in memory, until
// the definition ends. Definitions are kept (their class, method and
// properties, a few hundred bytes a test) until the document ends.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "junit/dotnet_formats.h"

namespace ruv::junit {
namespace {

std::string_view trim(std::string_view s) { return base::TrimBytes(s, " \t\n\r"); }

// The name of the method that takes the run's own errors.
constexpr std::string_view kRunMethod = "(run)";
// The class of results whose test is never defined, and of the run's own
// errors where its tests are of several classes.
constexpr std::string_view kNoClass = "(test run)";

struct Definition {
  std::string package;
  std::string className;
  std::vector<std::pair<std::string, std::string>> properties;
};

// An open result: what the test gathers, and its test's id.
struct Result {
  std::string id;
  DotnetTest test;
  bool has_inner = false;  // a data-driven test's rows are results of their own
};

// Fills test with what the outcome means; a missing one is passed, as the
// framework writes no outcome only for a result that ran.
void readOutcome(std::string_view outcome, DotnetTest& test) {
  outcome = trim(outcome);
  using Outcome = DotnetTest::Outcome;
  if (outcome.empty() || outcome == "Passed" || outcome == "PassedButRunAborted" || outcome == "Completed" ||
      outcome == "Warning") {
    test.outcome = Outcome::kPassed;
  } else if (outcome == "NotExecuted" || outcome == "Pending" || outcome == "InProgress") {
    test.outcome = Outcome::kSkipped;
  } else if (outcome == "Inconclusive") {
    test.outcome = Outcome::kSkipped;
    test.skip = "inconclusive";
  } else {
    test.outcome = Outcome::kFailed;
    if (outcome == "Failed") {
      test.kind = "failure";
    } else if (outcome == "Error" || outcome == "NotRunnable") {
      test.kind = "error";
    } else if (outcome == "Timeout") {
      test.kind = "timeout";
    } else if (outcome == "Aborted") {
      test.kind = "aborted";
    } else if (outcome == "Disconnected") {
      test.kind = "disconnected";
    } else {
      test.kind = "error";
      test.type = "outcome \"" + std::string(outcome) + "\"";
    }
  }
}

class TrxReader : public ElementReader {
 public:
  explicit TrxReader(JUnitSink& sink) : sink_(sink) {}

  std::optional<std::string> Start(std::string_view name, const XmlAttributes& attributes) override {
    const std::string_view parent = open_.empty() ? std::string_view() : std::string_view(open_.back());
    const std::string_view grand = open_.size() < 2 ? std::string_view() : std::string_view(open_[open_.size() - 2]);
    auto attr = [&](std::string_view key) { return std::string(attributes.Get(key).value_or("")); };
    std::optional<std::string> fault;
    // Inside an element whose text is being kept nothing else is read: what
    // that text goes to must stay where it is until the element ends.
    if (target_ != nullptr) {
      open_.emplace_back(name);
      return fault;
    }
    if (name == "UnitTestResult" && (parent == "Results" || (parent == "InnerResults" && !results_.empty()))) {
      if (parent == "InnerResults") results_.back().has_inner = true;
      Result& result = results_.emplace_back();
      result.id = trim(attr("testId"));
      result.test.name = trim(attr("testName"));
      readOutcome(attr("outcome"), result.test);
      if (const auto duration = attributes.Get("duration"); duration && !trim(*duration).empty()) {
        result.test.ms = TimeSpanToMilliseconds(*duration);
        if (!result.test.ms) {
          fault = BadTimeReason(*duration, "duration", name, "a time span hh:mm:ss.fffffff");
        }
      }
    } else if (!results_.empty() && parent == "Output" && grand == "UnitTestResult" &&
               (name == "StdOut" || name == "StdErr")) {
      target_ = name == "StdOut" ? &results_.back().test.out : &results_.back().test.err;
      text_.Begin();
    } else if (!results_.empty() && parent == "ErrorInfo" && (name == "Message" || name == "StackTrace")) {
      target_ = name == "Message" ? &results_.back().test.message : &results_.back().test.trace;
      text_.Begin();
    } else if (name == "UnitTest" && parent == "TestDefinitions") {
      in_definition_ = true;
      definition_id_ = trim(attr("id"));
      definition_ = Definition();
    } else if (in_definition_ && name == "TestMethod" && parent == "UnitTest") {
      const std::string type = attr("className");
      auto [package, className] = SplitDotnetType(type);
      definition_.package = package;
      definition_.className = className;
    } else if (in_definition_ && parent == "Property" && (name == "Key" || name == "Value")) {
      // MSTest's [TestProperty], traits: the value follows its key.
      if (name == "Key") definition_.properties.emplace_back();
      if (!definition_.properties.empty()) {
        target_ = name == "Key" ? &definition_.properties.back().first : &definition_.properties.back().second;
        text_.Begin();
      }
    } else if (in_definition_ && name == "TestCategoryItem") {
      definition_.properties.emplace_back("Category", trim(attr("TestCategory")));
    } else if (in_definition_ && name == "Description" && parent == "UnitTest") {
      definition_.properties.emplace_back("Description", "");
      target_ = &definition_.properties.back().second;
      text_.Begin();
    } else if (name == "RunInfo" && parent == "RunInfos") {
      run_info_error_ = trim(attr("outcome")) == "Error";
    } else if (name == "Text" && parent == "RunInfo" && run_info_error_) {
      run_info_.clear();
      target_ = &run_info_;
      text_.Begin();
    }
    if (target_ != nullptr) target_depth_ = open_.size();
    open_.emplace_back(name);
    return fault;
  }

  void Text(std::string_view text) override { text_.Add(text); }

  std::optional<std::string> End(bool rewrote) override {
    const std::string name = std::move(open_.back());
    open_.pop_back();
    // An element inside a kept text was read as nothing else.
    if (target_ != nullptr && open_.size() > target_depth_) return std::nullopt;
    // The text goes where it was meant when the element that began it ends,
    // with the text of any element inside it.
    if (target_ != nullptr && open_.size() == target_depth_) {
      if (text_.On()) {
        std::string& text = text_.Take(rewrote);
        *target_ = (name == "Key" || name == "Value") ? std::string(trim(text)) : std::move(text);
      }
      target_ = nullptr;
    }
    if (name == "UnitTestResult" && !results_.empty()) {
      Result result = std::move(results_.back());
      results_.pop_back();
      // A data-driven test's result only sums up its rows.
      if (!result.has_inner) finishResult(std::move(result));
    } else if (name == "UnitTest" && in_definition_) {
      in_definition_ = false;
      finishDefinition();
    } else if (name == "Text" && run_info_error_ && open_.size() >= 1 && open_.back() == "RunInfo") {
      // The xUnit adapter logs each failed test as an error of the run,
      // "[xUnit.net 00:00:00.48]     Shop.CartTest.Adds [FAIL]", which its
      // result says already; any other error is the run's own, such as
      // "The active test run was aborted. Reason: Test host process
      // crashed", after which the results left look as if all passed.
      const std::string_view said = trim(run_info_);
      if (!said.empty() && !said.ends_with("[FAIL]")) {
        if (!run_errors_.empty()) run_errors_ += '\n';
        run_errors_ += said;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> Finish() override {
    // Results whose test is never defined: their names are all there is.
    const Definition none{"", std::string(kNoClass), {}};
    for (std::optional<DotnetTest>& test : held_) {
      if (test) emit(none, *test);
    }
    held_.clear();
    if (!run_errors_.empty()) {
      DotnetTest test;
      test.name = kRunMethod;
      test.outcome = DotnetTest::Outcome::kFailed;
      test.kind = "error";
      test.message = run_errors_;
      const size_t id = one_class_ && !several_classes_ ? *one_class_ : sink_.ClassId("", kNoClass);
      MakeDotnetMethod(test, method_);
      sink_.Method(id, method_);
    }
    return std::nullopt;
  }

 private:
  void finishResult(Result result) {
    if (const auto it = definitions_.find(result.id); it != definitions_.end()) {
      emit(it->second, result.test);
      return;
    }
    held_by_id_[result.id].push_back(held_.size());
    held_.emplace_back(std::move(result.test));
  }

  void finishDefinition() {
    auto [it, added] = definitions_.try_emplace(definition_id_, std::move(definition_));
    if (!added) return;
    const auto waiting = held_by_id_.find(definition_id_);
    if (waiting == held_by_id_.end()) return;
    for (const size_t at : waiting->second) {
      emit(it->second, *held_[at]);
      held_[at].reset();
    }
    held_by_id_.erase(waiting);
  }

  // Hands the result of a test so defined to the sink. The xUnit adapter
  // names a result "Namespace.Class.Method", the NUnit and MSTest adapters
  // "Method" with the data row's arguments or index: the class is the
  // definition's alone, and a name starting with it is shown without it.
  void emit(const Definition& definition, DotnetTest& test) {
    std::string qualified = definition.package;
    if (!qualified.empty()) qualified += '.';
    qualified += definition.className;
    if (!definition.className.empty() && test.name.size() > qualified.size() + 1 && test.name.starts_with(qualified) &&
        test.name[qualified.size()] == '.') {
      test.name.erase(0, qualified.size() + 1);
    }
    // A skipped test's message is why (the NUnit adapter's "Ignore test").
    if (test.outcome == DotnetTest::Outcome::kSkipped && !trim(test.message).empty()) {
      test.skip =
          test.skip.empty() ? std::string(trim(test.message)) : test.skip + ": " + std::string(trim(test.message));
    }
    test.properties.insert(test.properties.end(), definition.properties.begin(), definition.properties.end());
    const std::string_view className = definition.className.empty() ? kNoClass : definition.className;
    const size_t id = sink_.ClassId(definition.package, className);
    if (!one_class_) one_class_ = id;
    if (*one_class_ != id) several_classes_ = true;
    MakeDotnetMethod(test, method_);
    sink_.Method(id, method_);
  }

  JUnitSink& sink_;
  std::vector<std::string> open_;  // the open elements, the root first
  std::vector<Result> results_;    // the open results, a data-driven test's before its row's
  std::unordered_map<std::string, Definition> definitions_;
  // Results waiting for their definition, in document order (those handed
  // over since emptied), and where each test's are.
  std::vector<std::optional<DotnetTest>> held_;
  std::unordered_map<std::string, std::vector<size_t>> held_by_id_;
  bool in_definition_ = false;
  std::string definition_id_;
  Definition definition_;          // the open definition
  std::string* target_ = nullptr;  // where the open text goes
  size_t target_depth_ = 0;        // of the element whose text it is, in open_
  TextCapture text_;
  bool run_info_error_ = false;  // the open RunInfo is an error
  std::string run_info_;
  std::string run_errors_;           // the run's own errors, a line each
  std::optional<size_t> one_class_;  // the class of the first result handed over
  bool several_classes_ = false;     // results of other classes followed
  report::MethodJSON method_;
};

}  // namespace

std::unique_ptr<ElementReader> MakeTrxReader(JUnitSink& sink) { return std::make_unique<TrxReader>(sink); }

}  // namespace ruv::junit
