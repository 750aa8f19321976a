// The .NET formats read through ReadJUnit: TRX, NUnit 3 and xUnit.net v2
// XML, each mapping one line of a table; and the helpers they share.
#include "junit/dotnet_formats.h"

#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "junit/read_junit.h"

namespace ruv::junit {
namespace {

// std::to_chars without a precision writes the shortest digits that read back as the same double,
// whatever the locale, so the tables below can compare times as text: 12.5 gives "12.5" and
// 62500.0 gives "62500", with no trailing zeros.
std::string number(double d) {
  // The shortest form of a double takes at most 24 characters (sign, 17 digits, point, and an
  // exponent such as e-308), so 32 leave room to spare and the conversion cannot run out of space.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  // to_chars writes no terminating null; the end pointer is what bounds the string.
  return std::string(buf, end);
}

// One line per method: "package|class|name|outcome|ms|failure text|steps|properties".
class LineSink : public JUnitSink {
 public:
  // Each call adds an entry and returns its index, even for a class named before. Two ids for the
  // same class print the same prefix, so these tests can't tell whether the reader asks for an id
  // once or again.
  size_t ClassId(std::string_view package, std::string_view className) override {
    // Package and class are joined here once and begin each line written for this id. An empty
    // package still leaves its bar, hence expected lines such as "|Shop.Tests.dll|Adds|...".
    classes_.emplace_back(std::string(package) + "|" + std::string(className));
    return classes_.size() - 1;
  }
  // A set-up line has a space and the word "setup" after the class where a method line has a bar,
  // so the two can't be confused in an expected text: "Shop|CartTest setup Description=carts".
  void Setup(size_t id, std::string_view name, std::string_view value) override {
    text += classes_[id] + " setup " + std::string(name) + "=" + std::string(value) + "\n";
  }
  // The time arrives in milliseconds: the fixture with duration="0.5" is expected as
  // "Shop|CartTest time 500". The line goes where the call falls among the others, so its place
  // before the "(suite)" method is checked too.
  void ClassDuration(size_t id, double ms) override { text += classes_[id] + " time " + number(ms) + "\n"; }
  // Bars between the fields are written even when a field is empty, so a plain pass ends in "|||".
  // Text is not escaped: a failure text with line ends spreads one method over several lines of
  // the output.
  void Method(size_t id, const report::MethodJSON& m) override {
    text += classes_[id] + "|" + m.MethodName + "|";
    // Success has three states. An unset one means skipped and must be tested first, because the
    // second condition dereferences it.
    text += !m.Success ? "skipped" : *m.Success ? "passed" : "failed";
    // A time that was not given prints as "-", which keeps it apart from a measured 0.
    text += "|" + (m.DurationMs ? number(*m.DurationMs) : std::string("-")) + "|" + m.ExceptionText + "|";
    // A label prints as type, colon, text, then each detail after a slash. Standard output "a\nb"
    // is expected as "STDOUT:a/b;", the first line being the text and the second a detail.
    for (const report::LabelJSON& label : m.Labels) {
      text += label.Type + ":" + label.Text;
      for (const std::string& detail : label.Details) text += "/" + detail;
      text += ";";
    }
    text += "|";
    // Both the sample data and its rows may be absent; either way the last field stays empty.
    if (m.SampleData && m.SampleData->Rows) {
      // Each row is taken to be present, with the name in cell 0 and the value in cell 1. Rows are
      // printed in order and not merged, so a trait given twice shows as "Category=a;Category=b;".
      for (const auto& row : *m.SampleData->Rows) text += (*row)[0] + "=" + (*row)[1] + ";";
    }
    text += "\n";
  }
  // All callbacks append to this one string, so comparing it checks the order of the reader's
  // calls as well as their content.
  std::string text;

 private:
  // Indexed by the ids ClassId gave out. Entries are never removed or reordered, which keeps
  // earlier ids valid while later classes are added.
  std::vector<std::string> classes_;
};

// What ReadJUnit makes of a document, or its error.
std::string read(std::string_view xml) {
  base::StringSource in(xml);
  // A new sink for each document, so ids start at 0 and no text carries over from the row before.
  LineSink sink;
  auto status = ReadJUnit(in, sink);
  // On an error, whatever the sink gathered before it is dropped and the message stands alone,
  // without a final line end. A row that expects an error therefore says nothing of the methods
  // reported before it.
  if (!status) return "error: " + status.error().message();
  return sink.text;
}

// Its length counts in expected error positions: these 73 characters and the 9 of "<Results>" make
// 82, so the document cut off after them is reported at column 83.
constexpr std::string_view kTrxHead = R"(<TestRun xmlns="http://microsoft.com/schemas/VisualStudio/TeamTest/2010">)";

std::string trx(std::string_view body) { return std::string(kTrxHead) + std::string(body) + "</TestRun>"; }

// A definition of test id "t1", method Adds of Shop.CartTest.
constexpr std::string_view kDefinition =
    R"(<TestDefinitions><UnitTest id="t1"><TestMethod className="Shop.CartTest" name="Adds"/></UnitTest></TestDefinitions>)";

// The test id has to match the one in kDefinition; without that definition the result is expected
// under "(test run)" with its full name. Since testName is the class and method of the definition,
// the expected name is just "Adds".
std::string trxResult(std::string_view attributes, std::string_view inside = "") {
  // The start tag is closed by its own bracket even when nothing is inside. With outcome="Passed"
  // duration="1.5" there are 98 characters before that bracket, which is the column 99 of the
  // expected error. Rewording this text or the attributes moves it.
  return "<Results><UnitTestResult testId=\"t1\" testName=\"Shop.CartTest.Adds\" " + std::string(attributes) + ">" +
         std::string(inside) + "</UnitTestResult></Results>";
}

struct Case {
  // Shown when the row fails; it has no part in the comparison.
  std::string name;
  std::string xml;
  // The whole output of read(): every line of the sink with its line end, or "error: " and the
  // message. An extra method or a missing one fails the row just as a wrong field does.
  std::string want;
};

// Rows are independent, and EXPECT_EQ lets the loop go on, so one run reports every row that
// differs.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All rows fail at the same source line; the trace tells which one it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.xml), c.want);
  }
}

// Passed passes, NotExecuted and Inconclusive count as skipped, and the other outcomes here fail,
// even an unknown one. Times are spans: 00:01:02.5 is 62.5 seconds, so 62500. Definitions and
// results are joined by test id in either order. Where a result holds inner results, those are the
// methods and the outer one gives no line.
TEST(DotnetFormats, TrxResultsMapAsTheirFrameworksShowThem) {
  // Made a std::string so that it can be joined with + to the strings the helpers return.
  const std::string definitions(kDefinition);
  check({
      {"passed, time as a time span", trx(definitions + trxResult(R"(outcome="Passed" duration="00:01:02.5000000")")),
       "Shop|CartTest|Adds|passed|62500|||\n"},
      {"the result before its definition waits for it",
       trx(trxResult(R"(outcome="Passed" duration="00:00:00.0010000")") + definitions),
       "Shop|CartTest|Adds|passed|1|||\n"},
      {"failed: message with CR LF line ends, then the trace",
       trx(definitions +
           trxResult(R"(outcome="Failed")",
                     "<Output><ErrorInfo><Message>Assert.Equal() Failure&#xD;\nExpected: 3</Message>"
                     "<StackTrace>   at Shop.CartTest.Adds()&#xD;\n   at x</StackTrace></ErrorInfo></Output>")),
       "Shop|CartTest|Adds|failed|-|failure: Assert.Equal() Failure\nExpected: 3\nat Shop.CartTest.Adds()\n   at "
       "x||\n"},
      {"elements inside a kept text are part of it, and read as nothing else",
       trx(definitions +
           trxResult(R"(outcome="Failed")",
                     "<Output><ErrorInfo><Message>a<InnerResults><UnitTestResult testId=\"t1\" outcome=\"Passed\"/>"
                     "</InnerResults><Property><Key>k</Key></Property>b</Message></ErrorInfo></Output>")),
       "Shop|CartTest|Adds|failed|-|failure: akb||\n"},
      {"timeout", trx(definitions + trxResult(R"(outcome="Timeout")")), "Shop|CartTest|Adds|failed|-|timeout||\n"},
      {"aborted", trx(definitions + trxResult(R"(outcome="Aborted")")), "Shop|CartTest|Adds|failed|-|aborted||\n"},
      {"an unknown outcome fails with its value", trx(definitions + trxResult(R"(outcome="Exploded")")),
       "Shop|CartTest|Adds|failed|-|error: outcome \"Exploded\"||\n"},
      {"not executed, the message its reason",
       trx(definitions + trxResult(R"(outcome="NotExecuted")",
                                   "<Output><ErrorInfo><Message>Ignore test</Message></ErrorInfo></Output>")),
       "Shop|CartTest|Adds|skipped|-||SKIPPED:Ignore test;|\n"},
      {"inconclusive", trx(definitions + trxResult(R"(outcome="Inconclusive")")),
       "Shop|CartTest|Adds|skipped|-||SKIPPED:inconclusive;|\n"},
      {"standard output and error",
       trx(definitions + trxResult(R"(outcome="Passed")", "<Output><StdOut>a\nb</StdOut><StdErr>c</StdErr></Output>")),
       "Shop|CartTest|Adds|passed|-||STDOUT:a/b;STDERR:c;|\n"},
      {"a data-driven test's rows, not the test that sums them up",
       trx(definitions + R"(<Results><UnitTestResult testId="t1" testName="Adds" outcome="Failed"><InnerResults>)"
                         R"x(<UnitTestResult testId="t1" testName="Adds (0)" outcome="Passed"/>)x"
                         R"x(<UnitTestResult testId="t1" testName="Adds (1)" outcome="Failed"/>)x"
                         R"(</InnerResults></UnitTestResult></Results>)"),
       "Shop|CartTest|Adds (0)|passed|-|||\nShop|CartTest|Adds (1)|failed|-|failure||\n"},
      {"a custom name is kept whole; properties and categories as sample data",
       trx(R"(<TestDefinitions><UnitTest id="t1"><Description>adds one</Description>)"
           R"(<TestCategory><TestCategoryItem TestCategory="fast"/></TestCategory>)"
           R"(<Properties><Property><Key>Owner</Key><Value>ann</Value></Property></Properties>)"
           R"(<TestMethod className="Shop.CartTest, Shop.Tests, Version=1.0.0.0" name="Adds"/></UnitTest></TestDefinitions>)"
           R"(<Results><UnitTestResult testId="t1" testName="Adds one item" outcome="Passed"/></Results>)"),
       "Shop|CartTest|Adds one item|passed|-|||Description=adds one;Category=fast;Owner=ann;\n"},
      {"a result without a definition", trx(trxResult(R"(outcome="Passed")")),
       "|(test run)|Shop.CartTest.Adds|passed|-|||\n"},
      {"the run's own error, not the adapter's line for a failed test",
       trx(definitions + trxResult(R"(outcome="Passed")") +
           R"(<ResultSummary><RunInfos><RunInfo outcome="Error"><Text>[xUnit.net 00:00:00.48]  Shop.CartTest.Adds [FAIL]</Text></RunInfo>)"
           R"(<RunInfo outcome="Error"><Text>The active test run was aborted.</Text></RunInfo>)"
           R"(<RunInfo outcome="Warning"><Text>slow</Text></RunInfo></RunInfos></ResultSummary>)"),
       "Shop|CartTest|Adds|passed|-|||\nShop|CartTest|(run)|failed|-|error: The active test run was aborted.||\n"},
      {"a duration that is no time span", trx(definitions + "\n" + trxResult(R"(outcome="Passed" duration="1.5")")),
       "error: line 2, column 99: the duration \"1.5\" of <UnitTestResult> is not a time span hh:mm:ss.fffffff"},
  });
}

// The parameters stand in the reverse of document order: fixtureInside is placed before the cases.
// That way the fixture's properties come before its first test case, and the set-up line is
// expected before the method line.
std::string nunit(std::string_view cases, std::string_view fixtureInside = "") {
  // The fixture has neither a duration nor a failure site, so most rows expect no time line and no
  // "(suite)" method; the tear-down row writes its own document for that. Everything is on one
  // line, and these three suites with the root take 215 characters, which the expected column 297
  // includes.
  return R"(<test-run><test-suite type="Assembly" name="Shop.Tests.dll"><test-suite type="TestSuite" name="Shop">)"
         R"(<test-suite type="TestFixture" name="CartTest" fullname="Shop.CartTest" classname="Shop.CartTest" result="Passed">)" +
         std::string(fixtureInside) + std::string(cases) + "</test-suite></test-suite></test-suite></test-run>";
}

std::string nunitCase(std::string_view attributes, std::string_view inside = "") {
  // The literal needs the delimiter x because Adds(2) is followed by a quote, and that pair would
  // end a plain raw string early. With result="Passed" duration="-1" the tag's closing bracket
  // falls at 215 + 52 + 29 + 1 = 297.
  return R"x(<test-case name="Adds(2)" classname="Shop.CartTest" )x" + std::string(attributes) + ">" +
         std::string(inside) + "</test-case>";
}

// Durations are seconds, with a point or a comma: 0.0125 gives 12.5 and "0,5" gives 500. The label
// refines the result: Error and Cancelled turn "failure" into "error", and a free text fills in
// for a missing message. A fixture's failure becomes a "(suite)" method when its site is TearDown,
// but not when it merely sums up its children. Instances of one fixture are told apart by the
// suite's name, as their classname is the same.
TEST(DotnetFormats, NUnitResultsAndLabelsMapAsNUnitCountsThem) {
  check({
      {"passed, with its arguments", nunit(nunitCase(R"(result="Passed" duration="0.0125")")),
       "Shop|CartTest|Adds(2)|passed|12.5|||\n"},
      {"failed: message and trace",
       nunit(nunitCase(R"(result="Failed")",
                       "<failure><message><![CDATA[  Expected: 3\n  But was:  2\n]]></message>"
                       "<stack-trace><![CDATA[   at Shop.CartTest.Adds()\n]]></stack-trace></failure>")),
       "Shop|CartTest|Adds(2)|failed|-|failure: Expected: 3\n  But was:  2\nat Shop.CartTest.Adds()||\n"},
      {"label Error",
       nunit(
           nunitCase(R"(result="Failed" label="Error")", "<failure><message>System.Exception : x</message></failure>")),
       "Shop|CartTest|Adds(2)|failed|-|error: System.Exception : x||\n"},
      {"label Cancelled without a message", nunit(nunitCase(R"(result="Failed" label="Cancelled")")),
       "Shop|CartTest|Adds(2)|failed|-|error: cancelled||\n"},
      {"a free-text label stands for a missing message",
       nunit(nunitCase(R"(result="Failed" label="Test exceeded Timeout value 1ms.")", "<failure/>")),
       "Shop|CartTest|Adds(2)|failed|-|failure: Test exceeded Timeout value 1ms.||\n"},
      {"ignored, with its reason; NUnit's own properties left out",
       nunit(nunitCase(
           R"(result="Skipped" label="Ignored")",
           R"(<properties><property name="_SKIPREASON" value="later"/><property name="Category" value="slow"/></properties>)"
           "<reason><message>later</message></reason>")),
       "Shop|CartTest|Adds(2)|skipped|-||SKIPPED:later;|Category=slow;\n"},
      {"explicit",
       nunit(nunitCase(R"(result="Skipped" label="Explicit")", "<reason><message><![CDATA[]]></message></reason>")),
       "Shop|CartTest|Adds(2)|skipped|-||SKIPPED:explicit;|\n"},
      {"inconclusive", nunit(nunitCase(R"(result="Inconclusive")", "<reason><message>No data</message></reason>")),
       "Shop|CartTest|Adds(2)|skipped|-||SKIPPED:inconclusive: No data;|\n"},
      {"a warning passes, with its text",
       nunit(nunitCase(R"(result="Warning")", "<reason><message>Careful</message></reason>")),
       "Shop|CartTest|Adds(2)|passed|-||WARNING:Careful;|\n"},
      {"output", nunit(nunitCase(R"(result="Passed")", "<output><![CDATA[hello\n]]></output>")),
       "Shop|CartTest|Adds(2)|passed|-||STDOUT:hello;|\n"},
      {"the early layout's time and skipped Invalid",
       nunit(nunitCase(R"(result="Skipped" label="Invalid" time="0.002")",
                       "<reason><message>Method is not public</message></reason>")),
       "Shop|CartTest|Adds(2)|skipped|2||SKIPPED:invalid: Method is not public;|\n"},
      {"an unknown result fails with its value", nunit(nunitCase(R"(result="Odd")")),
       "Shop|CartTest|Adds(2)|failed|-|error: result \"Odd\"||\n"},
      {"fixture properties are set-up values; a summing failure is no method",
       nunit(nunitCase(R"(result="Passed")"),
             R"(<properties><property name="Description" value="carts"/></properties>)"
             R"(<failure><message>One or more child tests had errors</message></failure>)"),
       "Shop|CartTest setup Description=carts\nShop|CartTest|Adds(2)|passed|-|||\n"},
      {"a one-time tear-down that failed",
       R"(<test-run><test-suite type="TestFixture" name="CartTest" classname="Shop.CartTest" result="Failed" site="TearDown" duration="0.5">)" +
           nunitCase(R"(result="Passed")") +
           "<failure><message>TearDown : boom</message></failure></test-suite></test-run>",
       "Shop|CartTest|Adds(2)|passed|-|||\nShop|CartTest time 500\nShop|CartTest|(suite)|failed|-|failure: TearDown : "
       "boom||\n"},
      {"instances of a parametrised fixture stay apart",
       R"(<test-run><test-suite type="ParameterizedFixture" name="PriceTest">)"
       R"x(<test-suite type="TestFixture" name="PriceTest(42)" classname="Shop.PriceTest"><test-case name="A" result="Passed"/></test-suite>)x"
       R"x(<test-suite type="TestFixture" name="PriceTest(5)" classname="Shop.PriceTest"><test-case name="A" result="Passed"/></test-suite>)x"
       R"(</test-suite></test-run>)",
       "Shop|PriceTest(42)|A|passed|-|||\nShop|PriceTest(5)|A|passed|-|||\n"},
      {"a test-case or test-suite where none is read is skipped with what is in it",
       R"(<test-run><x><test-suite><failure><message>m</message><stack-trace>t</stack-trace></failure>)"
       R"(<output>o</output></test-suite></x><test-suite type="TestFixture" name="CartTest" classname="Shop.CartTest">)"
       R"(<test-case name="A" result="Passed"><test-case name="B" result="Failed"><failure><message>n</message>)"
       R"(</failure></test-case></test-case></test-suite></test-run>)",
       "Shop|CartTest|A|passed|-|||\n"},
      {"a decimal comma", nunit(nunitCase(R"(result="Passed" duration="0,5")")),
       "Shop|CartTest|Adds(2)|passed|500|||\n"},
      {"a bad duration", nunit(nunitCase(R"(result="Passed" duration="-1")")),
       "error: line 1, column 297: the duration \"-1\" of <test-case> is not a non-negative number of seconds"},
  });
}

// The errors go before the collection, directly inside the assembly, where they belong to no test.
std::string xunit(std::string_view tests, std::string_view errors = "") {
  // The assembly's name is a full Windows path, while the expected class is "Shop.Tests.dll": the
  // directories must be cut at backslashes on whatever platform the test runs.
  return R"(<assemblies><assembly name="C:\src\Shop.Tests.dll">)" + std::string(errors) +
         R"(<collection name="Test collection for Shop.CartTest">)" + std::string(tests) +
         "</collection></assembly></assemblies>";
}

// The type and its dot are taken off the front of a name, and a name that doesn't start with them
// is kept. The exception type is put before the message unless the message begins with it.
// time-rtf wins over time: the first test of that row expects 10 from 00:00:00.01, where time="9"
// would have given 9000. Tests and errors without a class go to the assembly.
TEST(DotnetFormats, XUnitResultsMapAsXUnitShowsThem) {
  check({
      {"a theory's data row, the type left out of the name",
       xunit(
           R"x(<test name="Shop.CartTest.Adds(count: 2, total: 1.5)" type="Shop.CartTest" method="Adds" time="0.25" result="Pass"/>)x"),
       "Shop|CartTest|Adds(count: 2, total: 1.5)|passed|250|||\n"},
      {"a display name of its own is kept",
       xunit(R"(<test name="Adds an item." type="Shop.CartTest" method="Adds" result="Pass"/>)"),
       "Shop|CartTest|Adds an item.|passed|-|||\n"},
      {"failed: the exception's type, message, trace; whitespace around CDATA",
       xunit(
           R"(<test name="Shop.CartTest.Adds" type="Shop.CartTest" result="Fail"><failure exception-type="Xunit.Sdk.TrueException">)"
           "<message>\n   <![CDATA[Assert.True() Failure]]>\n  </message><stack-trace><![CDATA[   at "
           "Shop.CartTest.Adds()]]></stack-trace></failure></test>"),
       "Shop|CartTest|Adds|failed|-|failure: Xunit.Sdk.TrueException: Assert.True() Failure\nat "
       "Shop.CartTest.Adds()||\n"},
      {"a type the message starts with already",
       xunit(
           R"(<test name="Shop.CartTest.Adds" type="Shop.CartTest" result="Fail"><failure exception-type="System.Exception">)"
           "<message>System.Exception : x</message></failure></test>"),
       "Shop|CartTest|Adds|failed|-|failure: System.Exception : x||\n"},
      {"skipped with its reason",
       xunit(R"(<test name="Shop.CartTest.Adds" type="Shop.CartTest" result="Skip"><reason>later</reason></test>)"),
       "Shop|CartTest|Adds|skipped|-||SKIPPED:later;|\n"},
      {"not run (v3's explicit tests)",
       xunit(R"(<test name="Shop.CartTest.Adds" type="Shop.CartTest" result="NotRun"/>)"),
       "Shop|CartTest|Adds|skipped|-||SKIPPED:not run;|\n"},
      {"an unknown result fails with its value",
       xunit(R"(<test name="Shop.CartTest.Adds" type="Shop.CartTest" result="Odd"/>)"),
       "Shop|CartTest|Adds|failed|-|error: result \"Odd\"||\n"},
      {"output and traits, a trait named twice kept twice",
       xunit(R"(<test name="Shop.CartTest.Adds" type="Shop.CartTest" result="Pass"><output>hi</output>)"
             R"(<traits><trait name="Category" value="a"/><trait name="Category" value="b"/></traits></test>)"),
       "Shop|CartTest|Adds|passed|-||STDOUT:hi;|Category=a;Category=b;\n"},
      {"time-rtf before time; a decimal comma",
       xunit(R"(<test name="Shop.CartTest.A" type="Shop.CartTest" time="9" time-rtf="00:00:00.0100000" result="Pass"/>)"
             R"(<test name="Shop.CartTest.B" type="Shop.CartTest" time="0,014" result="Pass"/>)"),
       "Shop|CartTest|A|passed|10|||\nShop|CartTest|B|passed|14|||\n"},
      {"errors outside tests: a class's clean-up, the assembly's",
       xunit(
           "",
           R"(<errors><error type="test-class-cleanup" name="Shop.CartTest"><failure exception-type="System.IO.IOException"><message>in use</message></failure></error>)"
           R"(<error type="fatal"><failure><message>crashed</message></failure></error></errors>)"),
       "Shop|CartTest|(test-class-cleanup)|failed|-|error: System.IO.IOException: in use||\n"
       "|Shop.Tests.dll|(fatal)|failed|-|error: crashed||\n"},
      {"a test without a type is of its assembly", xunit(R"(<test name="Adds" result="Pass"/>)"),
       "|Shop.Tests.dll|Adds|passed|-|||\n"},
      {"a bad time", xunit(R"(<test name="A" type="T" time="abc" result="Pass"/>)"),
       "error: line 1, column 153: the time \"abc\" of <test> is not a non-negative number of seconds"},
  });
}

// Each of these must stop with an error and its position. The entity is refused at its
// declaration, though nothing in the document refers to it, and an unknown root is refused by name
// even when it is empty.
TEST(DotnetFormats, HostileAndForeignDocumentsAreRefused) {
  check({
      {"an entity declaration in a TRX", "<!DOCTYPE TestRun [<!ENTITY a \"aaaa\">]>" + trx(""),
       "error: line 1, column 37: entity declarations are not accepted (entity \"a\")"},
      {"NUnit 2's root", "<test-results/>",
       "error: line 1, column 14: the root element is <test-results>, not <testsuites>, <testsuite>, <TestRun>, "
       "<test-run> or <assemblies>"},
      {"cut off", std::string(kTrxHead) + "<Results>",
       "error: line 1, column 83: the document ends before its root element is closed"},
  });
}

// The package ends at the last dot outside any argument list, and an assembly name after a comma
// is dropped. Splitting "Shop.PriceTest(1.5,2.5)" at its very last dot would give the class "5)",
// and cutting it at its first comma would lose the second argument. Without a dot the package is
// empty.
TEST(DotnetFormats, SplitDotnetTypeKeepsNestedGenericAndArgumentNamesWhole) {
  struct Split {
    std::string type, package, className;
  };
  const std::vector<Split> cases = {
      {"Shop.CartTest", "Shop", "CartTest"},
      {"CartTest", "", "CartTest"},
      {"Shop.Tests.Outer+Inner", "Shop.Tests", "Outer+Inner"},
      {"Shop.GenericFixture`1", "Shop", "GenericFixture`1"},
      {"Shop.PriceTest(1.5,2.5)", "Shop", "PriceTest(1.5,2.5)"},
      {"Shop.Fixture<Double>(11.5d)", "Shop", "Fixture<Double>(11.5d)"},
      {"Shop.CartTest, Shop.Tests, Version=1.0.0.0, Culture=neutral", "Shop", "CartTest"},
      {"  Shop.CartTest ", "Shop", "CartTest"},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.type);
    // The package comes first in the result and the class second.
    auto [package, className] = SplitDotnetType(c.type);
    EXPECT_EQ(package, c.package);
    EXPECT_EQ(className, c.className);
  }
}

// Each text goes to both parsers, and no text here is accepted by both: what reads as a time span
// is refused as seconds and the other way round.
TEST(DotnetFormats, TimeSpansAndSecondsReadAsMilliseconds) {
  struct Time {
    std::string text;
    // An unset value means that the parser must refuse the text, not that the result goes
    // unchecked.
    std::optional<double> span, seconds;
  };
  // Spans may start with days: 1.02:00:00 is 26 hours, or 93600000 ms. Minutes and seconds stop at
  // 59, and a negative span is refused. Digits below a microsecond are lost, so 3.2953 ms is
  // expected as 3.295. A single comma serves as the decimal point, but a comma with a point, or
  // two commas, is refused.
  const std::vector<Time> cases = {
      {"00:00:00.0032953", 3.295, std::nullopt},
      {"00:01:02.5", 62500, std::nullopt},
      {"1.02:00:00", 93600000, std::nullopt},
      {"00:00:30", 30000, std::nullopt},
      {"00:60:00", std::nullopt, std::nullopt},
      {"00:00:60", std::nullopt, std::nullopt},
      {"-00:00:01", std::nullopt, std::nullopt},
      {"0.014", std::nullopt, 14},
      {"0,014", std::nullopt, 14},
      {"1,000.5", std::nullopt, std::nullopt},
      {"1,2,3", std::nullopt, std::nullopt},
  };
  for (const Time& c : cases) {
    SCOPED_TRACE(c.text);
    // The optionals are compared exactly, without a tolerance: the parser has to arrive at the
    // same double as the literal in the table, and an unset value equals only another unset one.
    EXPECT_EQ(TimeSpanToMilliseconds(c.text), c.span);
    EXPECT_EQ(DotnetSecondsToMilliseconds(c.text), c.seconds);
  }
}

}  // namespace
}  // namespace ruv::junit
