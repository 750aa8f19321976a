// Reading the result files of .NET test frameworks: TRX (what `dotnet test
// --logger trx` and Visual Studio write), NUnit 3's result XML and
// xUnit.net's v2 XML. The JUnit reader's parser reads them: it tells the
// format by the root element and hands every element from the root on to
// the reader of that format, which hands tests to the same JUnitSink.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "junit/read_junit.h"
#include "record/records.h"

namespace ruv::junit {

// The attributes of the element that starts, looked up by name, without a
// namespace, decoded: a value is valid until the next Get.
class XmlAttributes {
 public:
  virtual ~XmlAttributes() = default;
  virtual std::optional<std::string_view> Get(std::string_view name) const = 0;
};

// The reader of one format's elements, its root element first. Start and
// End return the reason the document fails, if it does, which the caller
// places at the parser's line and column; the parser stops there.
class ElementReader {
 public:
  virtual ~ElementReader() = default;
  virtual std::optional<std::string> Start(std::string_view name, const XmlAttributes& attributes) = 0;
  // Character data and CDATA of the open element, in pieces.
  virtual void Text(std::string_view text) = 0;
  // rewrote: XmlTextFilter has rewritten a character so far, so texts kept
  // need UnescapeXmlText.
  virtual std::optional<std::string> End(bool rewrote) = 0;
  // The document ended whole: what waits for its end goes to the sink.
  virtual std::optional<std::string> Finish() = 0;
};

// The reader of the format whose root element is root ("TestRun",
// "test-run", "assemblies"), handing what it reads to sink; nothing for
// another root.
std::unique_ptr<ElementReader> MakeDotnetReader(std::string_view root, JUnitSink& sink);

// The reader of each format (read_trx.cc, read_nunit.cc, read_xunit.cc).
std::unique_ptr<ElementReader> MakeTrxReader(JUnitSink& sink);
std::unique_ptr<ElementReader> MakeNUnitReader(JUnitSink& sink);
std::unique_ptr<ElementReader> MakeXUnitReader(JUnitSink& sink);

// What the three readers gather of one test, to be made a method.
struct DotnetTest {
  enum class Outcome { kPassed, kFailed, kSkipped };
  std::string name;  // as the framework shows it, arguments included
  Outcome outcome = Outcome::kPassed;
  std::string kind;  // what failed, as the failure text's first word says: "failure", "error", "timeout"
  std::string type;  // the exception's type where written apart from the message
  std::string message;
  std::string trace;
  std::string skip;     // why it was skipped, as a step "SKIPPED"
  std::string warning;  // a warning of a test that passed, as a step "WARNING"
  std::string out;      // standard output, as a step "STDOUT"
  std::string err;      // standard error, as a step "STDERR"
  std::optional<double> ms;
  std::vector<std::pair<std::string, std::string>> properties;  // as sample data, in order

  void Clear() { *this = DotnetTest(); }
};

// Makes method of test: the failure text "KIND: TYPE: message" then the
// trace on the lines below, with line ends as line feeds; the steps in the
// order skip, warning, output, error output; the properties as sample data
// with columns Name and Value.
void MakeDotnetMethod(const DotnetTest& test, report::MethodJSON& method);

// The namespace and the class of a .NET type name as the frameworks write
// it: an assembly qualification (", Assembly, Version=...") is left out,
// and the name is split at its last "." outside brackets, so that
// "Shop.Cart`1" is class "Cart`1" of "Shop", "Shop.Outer+Inner" keeps the
// nested class whole, and "Shop.PriceTest(1.5)" is class "PriceTest(1.5)".
std::pair<std::string_view, std::string_view> SplitDotnetType(std::string_view type);

// A TimeSpan as TRX and xUnit's time-rtf write it, "[d.]hh:mm:ss[.fffffff]",
// in milliseconds; nothing for what is not one.
std::optional<double> TimeSpanToMilliseconds(std::string_view span);

// Seconds as a decimal number, as SecondsToMilliseconds reads them, or with
// a decimal comma as its only separator ("0,014", which xUnit 2.0 wrote
// under some cultures).
std::optional<double> DotnetSecondsToMilliseconds(std::string_view seconds);

// Gathers the text of one element at a time.
class TextCapture {
 public:
  void Begin() {
    on_ = true;
    text_.clear();
  }
  void Add(std::string_view text) {
    if (on_) text_.append(text);
  }
  bool On() const { return on_; }
  // The text gathered, decoded where the filter rewrote characters; the
  // capture stops.
  std::string& Take(bool rewrote);

 private:
  bool on_ = false;
  std::string text_;
};

// The reasons of the three formats' faults that are their own.
// "the ATTRIBUTE "VALUE" of <ELEMENT> is not WANTED", the value quoted.
std::string BadTimeReason(std::string_view value, std::string_view attribute, std::string_view element,
                          std::string_view wanted);

}  // namespace ruv::junit
