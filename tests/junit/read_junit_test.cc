/*
 * Feeds small XML documents to ReadJUnit and checks what it reports to a sink: classes, setup
 * values, class durations and methods, or the error that refuses the document. The XML goes
 * through read, or through readFrom where a test chooses the size of the pieces, and both collect
 * with a CollectingSink and return its Collected value. The class ids in that value are indices
 * into its class list, so a lookup by id relies on the order in which the reader first named the
 * classes. Larger tests loop over a table of documents, with a trace that names the failing case.
 * Where whole lists are compared, an extra class, step or method fails the test just as a missing
 * one does.
 */
#include "junit/read_junit.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "junit/xml_text_filter.h"
#include "support/records.h"
#include "support/streams.h"

namespace ruv::junit {
namespace {

using report::LabelJSON;
using report::MethodJSON;

// What the reader handed over, class by class, in the order classes came.
struct Collected {
  // The index of a pair here is its class id, which keys setup and durations and is the first half
  // of each methods entry. Reordering or removing pairs would make those ids point at other
  // classes.
  std::vector<std::pair<std::string, std::string>> classes;  // package, class
  // By class id, then by property or output name. A class that was given no setup value has no
  // entry at all, which tests check with count() or empty(); operator[] would quietly add an empty
  // map.
  std::map<size_t, std::map<std::string, std::string>> setup;
  std::map<size_t, double> durations;
  // One flat list over all classes, in the order the methods arrived, so that a test can check the
  // order across classes as well as the class each method went to.
  std::vector<std::pair<size_t, MethodJSON>> methods;
};

// Records the reader's calls so that tests can compare them afterwards. It hands out the class ids
// itself: the reader asks for an id by package and class name and passes it back with the setup
// values, durations and methods of that class. The sink keeps whatever it is told and checks
// nothing, so repeated methods stay visible as repeated entries.
class CollectingSink : public JUnitSink {
 public:
  // Gives the same pair the same id each time, since the reader may ask again for a class it has
  // already named. A linear search is enough for the handful of classes in these documents.
  // Package and class are compared separately, so a class "inner" without a package and a class
  // "Plain" in package "inner" are two entries.
  size_t ClassId(std::string_view package, std::string_view className) override {
    for (size_t i = 0; i < got.classes.size(); ++i) {
      if (got.classes[i].first == package && got.classes[i].second == className) return i;
    }
    // Builds strings of its own from the views, so the collected names do not depend on how long
    // the reader keeps the bytes behind them.
    got.classes.emplace_back(package, className);
    // The new pair is last, so its index is the size less one: the first class gets 0, the second
    // 1.
    return got.classes.size() - 1;
  }
  void Setup(size_t id, std::string_view name, std::string_view value) override {
    // A later value for the same name replaces the earlier one, where emplace would keep the
    // first. The tests therefore see the value that was reported last, which matters for a
    // property that both an outer and an inner suite set.
    got.setup[id].insert_or_assign(std::string(name), std::string(value));
  }
  // A class can be given time more than once, as when two suites stand for the same class. The map
  // starts a new entry at 0, so the first call stores its value and later ones add to it: 1234.568
  // and then 5 give 1239.568.
  void ClassDuration(size_t id, double ms) override { got.durations[id] += ms; }
  // Stores a copy of the method. The reader reuses the room of one test case for the next, so a
  // pointer or reference kept here would show the contents of a later test case.
  void Method(size_t id, const MethodJSON& method) override { got.methods.emplace_back(id, method); }

  Collected got;
};

// Reads one document, or several that follow each other, from any byte source. The sink is new for
// each call, so ids start at 0 again and nothing carries over between the cases of a table.
base::Result<Collected> readFrom(base::ByteSource& in) {
  CollectingSink sink;
  // On failure only the error is returned. Classes and methods that the sink had already received
  // before the fault are dropped with it, so tests of bad documents look at the message alone.
  if (auto status = ReadJUnit(in, sink); !status) return base::Fail(status.error());
  return sink.got;
}

// Shorthand for XML held in one string. The source lives on this stack frame until readFrom has
// finished with it. Tests that care where one read ends and the next begins build a TrickleSource
// and call readFrom themselves.
base::Result<Collected> read(std::string_view xml) {
  base::StringSource in(xml);
  return readFrom(in);
}

using testing::Method;

// Sample data of a test case's properties.
std::optional<report::SampleData> rows(const std::vector<std::vector<std::string>>& properties) {
  // Builds the table the reader is expected to make of a test case's own properties: two fixed
  // columns and one row for each property, in the given order. Repeated names stay separate rows,
  // so the result can be compared directly with a method's SampleData.
  report::SampleData data;
  data.Columns = {"Name", "Value"};
  // Rows is empty until it is given a value, and the loop below writes through it. Creating it
  // first also makes an empty list of properties a table with no rows instead of a table whose
  // Rows is unset.
  data.Rows.emplace();
  for (const auto& row : properties) data.Rows->push_back(row);
  return data;
}

// A classname is split at its last dot: "tests.test_cart.CartTests" gives package
// "tests.test_cart" and class "CartTests". Without a dot the nearest suite becomes the package, so
// "Plain" lands in "inner". With an absent or empty classname the suite itself is the class and
// has no package. A test case directly in the root takes the root's name, here "all", in the place
// of a suite's.
TEST(ReadJUnit, NamesClassesFromClassnameAndSuites) {
  auto got = read(R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="all">
  <testsuite name="outer">
    <testsuite name="inner">
      <testcase classname="tests.test_cart.CartTests" name="test_add"/>
      <testcase classname="Plain" name="a"/>
      <testcase name="no_classname"/>
      <testcase classname="" name="empty_classname"/>
    </testsuite>
  </testsuite>
  <testcase classname="Top" name="b"/>
</testsuites>)");
  // An assertion rather than an expectation, because the lines below reach into the result, which
  // holds no value after a failed read. The reader's message is printed to show why the document
  // was refused.
  ASSERT_TRUE(got) << got.error().message();
  // Classes in order of first appearance, so these positions are the ids used below: 0 for
  // "CartTests", 1 for "Plain", 2 for "inner" and 3 for "Top".
  const std::vector<std::pair<std::string, std::string>> want = {
      {"tests.test_cart", "CartTests"}, {"inner", "Plain"}, {"", "inner"}, {"all", "Top"}};
  EXPECT_EQ(got->classes, want);
  // Five methods but four classes, because the two test cases without a usable classname share
  // one. The size is asserted so that the indexing that follows stays in range.
  ASSERT_EQ(got->methods.size(), 5u);
  // Methods 2 and 3 are "no_classname" and "empty_classname": both carry id 2, the class made from
  // the suite "inner", so an empty attribute counts the same as an absent one.
  EXPECT_EQ(got->methods[2].first, 2u);
  EXPECT_EQ(got->methods[3].first, 2u);
  EXPECT_EQ(got->methods[3].second.MethodName, "empty_classname");
}

// The same classname can mean different things depending on which runner wrote the suite, and the
// attributes tell them apart. "test" in suites with disabled and hostname but no timestamp becomes
// the path of the suites, as in "Cart > checkout > card"; once a timestamp is there, as in the
// suite "pytest", it is an ordinary class in that suite. Each shape stands next to a near miss
// that differs in an attribute or two, so a loosened rule shows up as a wrong class.
TEST(ReadJUnit, TellsGoogleTestAndNodeSuitesByTheirAttributes) {
  auto got = read(R"(<testsuites>
  <testsuite name="QueueTest/0" timestamp="t"><testcase classname="QueueTest/0" name="Empty" status="run"/></testsuite>
  <testsuite name="Linux-c++"><testcase classname="unit/cart" name="unit/cart" status="run"/>
    <testcase classname="shop/cart" name="add" status="run"/></testsuite>
  <testsuite name="Cart" disabled="0" hostname="ci"><testcase classname="test" name="adds"/>
    <testsuite name="checkout" disabled="0" hostname="ci"><testcase classname="test" name="works"/>
      <testsuite name="card" disabled="0" hostname="ci"><testcase classname="test" name="declined"/></testsuite>
    </testsuite>
  </testsuite>
  <testsuite name="pytest" disabled="0" hostname="ci" timestamp="t"><testcase classname="test" name="t"/></testsuite>
  <testcase classname="test" name="top"/>
  <testcase classname="tests.Other" name="other"/>
  <testsuite name="shop" id="0"><testcase classname="price.positive" name="_1" assertions="1"/>
    <testcase classname="price.positive" name="no_count"/></testsuite>
  <testsuite name="ant" id="0" hostname="h" timestamp="t"><testcase classname="p.A" name="a" assertions="1"/>
  </testsuite>
  <testsuite name="php"><testcase classname="p.B" name="b" assertions="1"/></testsuite>
  <testsuite name="cart_SUITE"><testcase name="adds"/><testcase group="prices" name="init_per_group"/>
    <testcase group="prices" name="positive"/><testcase group=" " name="blank_group"/>
    <testcase group="prices" classname="p.D" name="classname_first"/></testsuite>
  <testsuite name="cart.Shopping cart" hostname="h" timestamp="t">
    <testcase classname="cart.Shopping cart" name="adds" status="passed"/></testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  // "QueueTest/0" keeps its slash, while "shop/cart" is split at it into package and class;
  // "unit/cart", where name and classname are equal, stays whole in its suite. "price.positive"
  // keeps its dot for the test case with an assertions count and is split for the one without. A
  // group names the class inside its suite, unless it is blank or a classname is present, which
  // then comes first: "p.D" gives package "p" and class "D".
  const std::vector<std::pair<std::string, std::string>> want = {{"", "QueueTest/0"},
                                                                 {"Linux-c++", "unit/cart"},
                                                                 {"shop", "cart"},
                                                                 {"", "Cart"},
                                                                 {"", "Cart > checkout"},
                                                                 {"", "Cart > checkout > card"},
                                                                 {"pytest", "test"},
                                                                 {"", "top"},
                                                                 {"tests", "Other"},
                                                                 {"shop", "price.positive"},
                                                                 {"price", "positive"},
                                                                 {"p", "A"},
                                                                 {"p", "B"},
                                                                 {"", "cart_SUITE"},
                                                                 {"cart_SUITE", "prices"},
                                                                 {"p", "D"},
                                                                 {"cart", "Shopping cart"}};
  EXPECT_EQ(got->classes, want);
}

// One line per method: package, class, method, outcome and its first step.
std::string summary(const Collected& got) {
  // Flattens the collected methods to text so that a table case can state its whole expected
  // result as a few lines. An empty package leaves nothing before the first separator, which is
  // why such lines start with " | ".
  std::string out;
  for (const auto& [id, m] : got.methods) {
    // Ids are used directly as indices, which holds because the sink handed them out as positions
    // in this list.
    out += got.classes[id].first + " | " + got.classes[id].second + " | " + m.MethodName + " | ";
    // Success has three states: unset means skipped, otherwise it holds true or false. The first
    // test asks whether it is set at all, and it has to come before the value is read.
    out += !m.Success ? "skipped" : *m.Success ? "passed" : "failed";
    // The first step alone is enough to tell a skip reason apart; a method without steps gets no
    // such column.
    if (!m.Labels.empty()) out += " | " + m.Labels[0].Type + " " + m.Labels[0].Text;
    // Keeps the first line of the failure text. If there is no line feed, find returns npos and
    // substr takes the whole text.
    if (!m.ExceptionText.empty()) out += " | " + m.ExceptionText.substr(0, m.ExceptionText.find('\n'));
    out += "\n";
  }
  return out;
}

// Each table entry pairs a document in the style of one runner, or a near miss of that style, with
// the lines that summary should make of it. The near misses matter as much as the matches: they
// hold the special rules back from documents that merely look similar.
TEST(ReadJUnit, RunnersThatWriteTheirOwnShapesReadAsTheirUsersSeeThem) {
  struct Case {
    // States the expected behaviour in words and is used as the trace, so a failure names the
    // broken rule.
    std::string rule;
    std::string xml;
    // Holds every method of the document, one line each with a line feed at the end. A method that
    // should have been dropped or merged therefore shows up as an extra line.
    std::string want;
  };
  // A classname such as "t/cart.js > cart > sum" is a path if it matches the names of the
  // enclosing suites, from the outermost in or, below the file's suite, from the innermost out.
  // The file is then the class and the rest goes before the method name: "cart > sum > adds". A
  // path that misses a suite in between is taken as a plain class. A test case that repeats its
  // subtest's outcome is dropped, but "lost sub" stays because its failure appears nowhere inside
  // the subtest.
  const Case cases[] = {
      {"node-tap names a test by its file and subtests, outermost first",
       R"xml(<testsuites name="TAP Tests"><testsuite name="t/cart.js"><testsuite name="cart"><testsuite name="sum">
<testcase name="adds" classname="t/cart.js &gt; cart &gt; sum"/></testsuite>
<testcase name="empty" classname="t/cart.js &gt; cart"/></testsuite>
<testcase name="top" classname="t/cart.js"/></testsuite></testsuites>)xml",
       "t | cart.js | cart > sum > adds | passed\n"
       "t | cart.js | cart > empty | passed\n"
       "t | cart.js | top | passed\n"},
      {"bun by its describe blocks, innermost first, below its file's suite",
       R"xml(<testsuites><testsuite name="cart.test.ts"><testsuite name="Cart"><testsuite name="sum">
<testcase name="adds" classname="sum &gt; Cart"/></testsuite>
<testcase name="empties" classname="Cart"/></testsuite>
<testcase name="top" classname=""/></testsuite></testsuites>)xml",
       " | cart.test.ts | Cart > sum > adds | passed\n"
       " | cart.test.ts | Cart > empties | passed\n"
       " | cart.test.ts | top | passed\n"},
      {"a class named as its suite straight in the root is no path",
       R"xml(<testsuites><testsuite name="com.shop.CartTest"><testcase name="adds" classname="com.shop.CartTest"/>
</testsuite></testsuites>)xml",
       "com.shop | CartTest | adds | passed\n"},
      {"a path that leaves out a suite between is no path",
       R"xml(<testsuites><testsuite name="f.js"><testsuite name="a"><testsuite name="b">
<testcase name="t" classname="f.js &gt; b"/></testsuite></testsuite></testsuite></testsuites>)xml",
       "b | f.js > b | t | passed\n"},
      {"node-tap's test case for a subtest says again what the subtest said",
       R"xml(<testsuites><testsuite name="t.js"><testsuite name="ok sub"><testcase name="a" classname="t.js &gt; ok sub"/>
</testsuite><testsuite name="bad sub"><testcase name="b" classname="t.js &gt; bad sub"><failure/></testcase>
</testsuite><testsuite name="lost sub"><testcase name="c" classname="t.js &gt; lost sub"/></testsuite>
<testcase name="ok sub" classname="t.js"/><testcase name="bad sub" classname="t.js"><failure/></testcase>
<testcase name="lost sub" classname="t.js"><failure message="plan != count"/></testcase>
</testsuite></testsuites>)xml",
       " | t.js | ok sub > a | passed\n"
       " | t.js | bad sub > b | failed | failure\n"
       " | t.js | lost sub > c | passed\n"
       " | t.js | lost sub | failed | failure: plan != count\n"},
      {"node-tap's skips and todos are properties",
       R"xml(<testsuite name="t.js"><properties><property name="plan">start: 1</property></properties><testcase name="a" classname="t.js"><properties><property name="skip" value="true"/>
</properties></testcase><testcase name="b" classname="t.js"><properties><property name="skip" value="no db"/>
</properties></testcase><testcase name="c" classname="t.js"><properties><property name="todo" value="true"/>
</properties></testcase><testcase name="d" classname="t.js"><properties><property name="todo" value="later"/>
</properties></testcase><testcase name="e" classname="t.js"><properties><property name="skip" value="false"/>
</properties></testcase><testcase name="f" classname="t.js"><properties><property name="skip" value="x"/>
</properties><failure/></testcase></testsuite>)xml",
       " | t.js | a | skipped\n"
       " | t.js | b | skipped | SKIPPED no db\n"
       " | t.js | c | skipped | SKIPPED todo\n"
       " | t.js | d | skipped | SKIPPED todo: later\n"
       " | t.js | e | passed\n"
       " | t.js | f | failed | failure\n"},
      {"newman's script and request errors fail their request",
       R"xml(<testsuites><testsuite name="Script error"><system-err><![CDATA[Iteration: 0

---
testScriptError: Cannot read properties of undefined (reading 'missing')
---
]]></system-err><testcase name="status is 200" classname="ScriptError"/></testsuite>
<testsuite name="Refused"><system-err><![CDATA[Iteration: 0
RequestError: Error: connect ECONNREFUSED 127.0.0.1:1
---
]]></system-err><testcase name="status" classname="Refused"/></testsuite>
<testsuite name="Other"><system-err>Iteration: 0 went well</system-err><testcase name="s" classname="Other"/>
</testsuite></testsuites>)xml",
       "Script error | ScriptError | status is 200 | passed\n"
       "Script error | ScriptError | (suite) | failed | error: testScriptError: Cannot read properties of "
       "undefined (reading 'missing')\n"
       " | Refused | status | passed\n"
       " | Refused | (suite) | failed | error: RequestError: Error: connect ECONNREFUSED 127.0.0.1:1\n"
       " | Other | s | passed\n"},
      {"unittest's and nose's fixture errors go to the class they set up",
       R"xml(<testsuites><testsuite name="unittest.suite._ErrorHolder-20261218070904">
<testcase classname="" name="setUpClass (__main__.BrokenTest)"><error type="ValueError" message="no db"/></testcase>
</testsuite><testsuite name=""><testcase classname="" name="setUpClass (shop.cart.BrokenTest)"/></testsuite>
<testsuite name="nosetests"><testcase classname="&lt;nose.suite" name="ContextSuite context=Broken&gt;:setup"/>
</testsuite></testsuites>)xml",
       " | BrokenTest | setUpClass | failed | error: ValueError: no db\n"
       "shop.cart | BrokenTest | setUpClass | passed\n"
       " | Broken | setup | passed\n"},
      {"mocha's describe blocks in a JavaScript file keep their dots",
       R"xml(<testsuite name="Mocha Tests"><testcase classname="dotted.name" name="t" file="/ci/test/a.test.js"/>
<testcase classname="shop.Cart" name="t" file="cart.cpp"/></testsuite>)xml",
       "Mocha Tests | dotted.name | t | passed\n"
       "shop | Cart | t | passed\n"},
      {"pytest's module it could not collect is the module's class, after the prefix",
       R"xml(<testsuite name="pytest" timestamp="t" hostname="h">
<testcase classname="ci.linux" name="tests.test_broken"><error message="collection failure">ImportError</error></testcase>
<testcase classname="ci.linux.tests.test_ok" name="test_a"/>
<testcase classname="" name="test_top"><error message="collection failure">ImportError</error></testcase>
<testcase classname="" name="tests.sub.test_later"><skipped type="pytest.skip" message="collection skipped">no db</skipped>
</testcase><testcase classname="tests" name="test_x"><error message="other failure"/></testcase></testsuite>)xml",
       "ci.linux.tests | test_broken | (collection) | failed | error: collection failure\n"
       "ci.linux.tests | test_ok | test_a | passed\n"
       " | test_top | (collection) | failed | error: collection failure\n"
       "tests.sub | test_later | (collection) | skipped | SKIPPED collection skipped\n"
       "pytest | tests | test_x | failed | error: other failure\n"},
      {"libtest's suite names no package, whatever the module",
       R"xml(<testsuites><testsuite name="test" package="test" id="0"><testcase classname="tests" name="a"/>
<testcase classname="tests::nested::deeper" name="b"/><testcase classname="crate" name="c"/>
<testcase classname="shapes/src/lib.rs" name="area (line 5)"/></testsuite>
<testsuite name="test" package="shop"><testcase classname="tests" name="d"/></testsuite></testsuites>)xml",
       " | tests | a | passed\n"
       "tests::nested | deeper | b | passed\n"
       " | crate | c | passed\n"
       "shapes/src | lib.rs | area (line 5) | passed\n"
       "test | tests | d | passed\n"},
      {"tap-xunit's test cases are their descriptions without the TAP number",
       R"xml(<testsuites><testsuite name="My.Pkg.# calculator adds"><testcase name="#1 one plus two"/>
<testcase name="#2 same"/><testcase name="#3 same"/></testsuite>
<testsuite name="Default"><testcase name="#4 calc › adds"/></testsuite></testsuites>)xml",
       "My.Pkg | calculator adds | one plus two | passed\n"
       "My.Pkg | calculator adds | same | passed\n"
       "My.Pkg | calculator adds | same | passed\n"
       " | calc | adds | passed\n"},
      {"a test case named by nothing else is a class of its own",
       R"xml(<testsuite name=""><testcase classname="" name="adds"/></testsuite>)xml", " | adds | adds | passed\n"},
  };
  // Cases run in order and share nothing. The assertion inside the loop returns from the whole
  // test, so a document that cannot be read also ends the cases after it, while a wrong summary
  // lets the loop go on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    auto got = read(c.xml);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(summary(*got), c.want);
  }
}

TEST(ReadJUnit, NodeSkipsWithoutReasonAndTodosSaySo) {
  auto got = read(R"(<testsuites>
  <testsuite name="Cart" disabled="0" hostname="ci">
    <testcase classname="test" name="skip"><skipped type="skipped" message="true"/></testcase>
    <testcase classname="test" name="skip_reason"><skipped type="skipped" message="no gateway"/></testcase>
    <testcase classname="test" name="todo"><skipped type="todo" message="true"/></testcase>
    <testcase classname="test" name="todo_reason"><skipped type="todo" message="discounts later"/></testcase>
  </testsuite>
  <testcase classname="test" name="top_todo"><skipped type="todo" message="true"/></testcase>
  <testsuite name="other"><testcase classname="p.C" name="true"><skipped type="todo" message="true"/></testcase>
  </testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  // One list of steps for each test case, in document order. The empty first list says that a skip
  // without a reason leaves no step; its skipped state shows in Success alone.
  const std::vector<std::vector<LabelJSON>> want = {
      {},
      {{"SKIPPED", "no gateway", {}}},
      {{"SKIPPED", "todo", {}}},
      {{"SKIPPED", "todo: discounts later", {}}},
      {{"SKIPPED", "todo", {}}},
      {{"SKIPPED", "true", {}}},
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(got->methods[i].second.MethodName);
    EXPECT_EQ(got->methods[i].second.Labels, want[i]);
    EXPECT_EQ(got->methods[i].second.Success, std::nullopt);
  }
}

TEST(ReadJUnit, PlaywrightSkipAnnotationsAreTheSkipReason) {
  auto got = read(R"(<testsuite name="cart.test.js">
  <testcase name="skip" classname="cart.test.js">
    <properties><property name="skip" value="gateway offline"></property></properties><skipped></skipped>
  </testcase>
  <testcase name="fixme" classname="cart.test.js">
    <properties><property name="fixme" value=""></property></properties><skipped></skipped>
  </testcase>
  <testcase name="fixme_reason" classname="cart.test.js">
    <properties><property name="issue" value="SHOP-1"/><property name="fixme" value="flaky"/></properties>
    <skipped/>
  </testcase>
  <testcase name="own_reason" classname="cart.test.js">
    <properties><property name="skip" value="annotation"/></properties><skipped message="own"/>
  </testcase>
  <testcase name="not_skipped" classname="cart.test.js">
    <properties><property name="skip" value="x"/></properties>
  </testcase>
</testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  const std::vector<std::vector<LabelJSON>> want = {
      {{"SKIPPED", "gateway offline", {}}},
      {{"SKIPPED", "fixme", {}}},
      {{"SKIPPED", "fixme: flaky", {}}},
      {{"SKIPPED", "own", {}}},
      {},
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(got->methods[i].second.MethodName);
    EXPECT_EQ(got->methods[i].second.Labels, want[i]);
    // Using a property as the reason does not consume it: the test case still has its properties
    // as sample data, whether or not it was skipped.
    EXPECT_TRUE(got->methods[i].second.SampleData.has_value());
  }
}

// The QTestVersion property marks a suite in which a missing result attribute means skipped, with
// the reason held in an XML comment. References inside that comment are decoded, so "&lt;off&gt;"
// becomes "<off>", and an empty message gives no step. Comments of test cases with a result add
// nothing, and "xfail" counts as passed. In the suite without the property the same comment is
// ignored and the test case passes.
TEST(ReadJUnit, QtTestCasesWithoutAResultAreSkipped) {
  auto got = read(R"(<testsuites><testsuite name="CartTest">
  <properties><property value="5.15.8" name="QTestVersion"/></properties>
  <testcase result="pass" name="adds"><!-- message="adding" type="qdebug" --></testcase>
  <testcase name="skipped"><!-- message="gateway &apos;b&apos; &lt;off&gt;" type="skip" --></testcase>
  <testcase name="no_reason"><!-- message="" type="skip" --></testcase>
  <testcase result="xfail" name="expected"><!-- message="known bug" type="info" --></testcase>
  <testcase result="fail" name="fails"><failure message="m" result="fail"/></testcase>
  <testcase result="fail" name="rows"><failure tag="one" message="a" result="fail"/>
    <failure tag="two" message="b" result="fail"/></testcase>
</testsuite>
<testsuite name="other"><testcase name="no_result"><!-- message="m" type="skip" --></testcase></testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  // A failure's tag goes between the kind and the message, which keeps the rows of a data-driven
  // test apart: "failure: one: a" and "failure: two: b". The expected records are compared whole,
  // so the absence of steps and of failure text is checked too.
  const std::vector<MethodJSON> want = {
      Method("adds", true),
      Method("skipped", std::nullopt, "", {{"SKIPPED", "gateway 'b' <off>", {}}}),
      Method("no_reason", std::nullopt),
      Method("expected", true),
      Method("fails", false, "failure: m"),
      Method("rows", false, "failure: one: a\nfailure: two: b"),
      Method("no_result", true),
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].MethodName);
    EXPECT_EQ(got->methods[i].second, want[i]);
  }
}

// Some runners report a skip as an error or a failure. The exact type decides:
// "org.testng.SkipException" is a skip, the same class name in another package is an error.
// "java.lang.Throwable" is too general for that, so it counts as a skip only with the message
// about unfinished methods it depends on; "boom" stays an error. A second, real failure in the
// same test case makes it fail.
TEST(ReadJUnit, SkipsWrittenAsErrorsOrFailuresAreSkipped) {
  auto got = read(R"(<testsuite name="com.example.CartTest">
  <testcase classname="com.example.CartTest" name="skip">
    <error message="gateway offline" type="org.testng.SkipException">org.testng.SkipException: gateway offline
	at com.example.CartTest.skip(CartTest.java:12)</error>
  </testcase>
  <testcase classname="com.example.CartTest" name="depends">
    <error message="Method CartTest.depends()[pri:0] depends on not successfully finished methods"
           type="java.lang.Throwable">java.lang.Throwable: ...</error>
  </testcase>
  <testcase classname="com.example.CartTest" name="throwable">
    <error message="boom" type="java.lang.Throwable"/>
  </testcase>
  <testcase classname="com.example.CartTest" name="other_skip">
    <error message="m" type="com.example.SkipException"/>
  </testcase>
  <testcase classname="com.example.CartTest" name="ounit_todo">
    <failure type="OUnit.Todo" message="discounts later"></failure>
  </testcase>
  <testcase classname="com.example.CartTest" name="ounit_todo_bare"><failure type="OUnit.Todo"/></testcase>
  <testcase classname="com.example.CartTest" name="skip_and_fail">
    <error type="org.testng.SkipException"/><failure message="x"/>
  </testcase>
  <testcase name="bun_todo"><skipped message="TODO" /></testcase>
  <testcase name="tap_junit_todo"><failure message="true" type="fail"/><system-out># TODO a todo</system-out></testcase>
  <testcase name="true_not_todo"><failure message="true" type="fail"/><system-out># a test</system-out></testcase>
  <testcase name="todo_and_fail"><failure message="true" type="fail"/><failure message="x"/>
    <system-out># TODO a todo</system-out></testcase>
</testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  const std::vector<MethodJSON> want = {
      Method("skip", std::nullopt, "", {{"SKIPPED", "gateway offline", {}}}),
      Method("depends", std::nullopt, "",
             {{"SKIPPED", "Method CartTest.depends()[pri:0] depends on not successfully finished methods", {}}}),
      Method("throwable", false, "error: java.lang.Throwable: boom"),
      Method("other_skip", false, "error: com.example.SkipException: m"),
      Method("ounit_todo", std::nullopt, "", {{"SKIPPED", "todo: discounts later", {}}}),
      Method("ounit_todo_bare", std::nullopt, "", {{"SKIPPED", "todo", {}}}),
      Method("skip_and_fail", false, "failure: x"),
      Method("bun_todo", std::nullopt, "", {{"SKIPPED", "todo", {}}}),
      Method("tap_junit_todo", std::nullopt, "", {{"STDOUT", "# TODO a todo", {}}, {"SKIPPED", "todo", {}}}),
      Method("true_not_todo", false, "failure: fail: true", {{"STDOUT", "# a test", {}}}),
      Method("todo_and_fail", false, "failure: fail: true\nfailure: x", {{"STDOUT", "# TODO a todo", {}}}),
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].MethodName);
    EXPECT_EQ(got->methods[i].second, want[i]);
  }
}

// A suite's output is compared with that of its test cases, taken in order and with surrounding
// white space ignored. In "repeats", "first line" and "second" make up the whole of system-out, so
// it is dropped. The system-err there says "warn and more" where the test case said "warn", so it
// is kept in full, without cutting out the repeated part.
TEST(ReadJUnit, SuiteOutputThatRepeatsItsTestCasesIsNoSetupValue) {
  // Catch2 writes every test case's output again for its suite.
  auto got = read(R"(<testsuites>
  <testsuite name="repeats">
    <testcase classname="a.A" name="one"><system-out>first line
</system-out></testcase>
    <testcase classname="a.A" name="two"><system-out>  second</system-out><system-err>warn</system-err></testcase>
    <system-out>
first line
second
    </system-out>
    <system-err>warn and more</system-err>
  </testsuite>
  <testsuite name="own">
    <testcase classname="b.B" name="one"><system-out>first</system-out></testcase>
    <system-out>first
and the suite's own</system-out>
  </testsuite>
  <testsuite name="nested">
    <testsuite name="inner"><testcase classname="c.C" name="one"><system-out>x</system-out></testcase></testsuite>
    <system-out>x</system-out>
  </testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  using Map = std::map<std::string, std::string>;
  // The ids are 0 for "a.A", 1 for "b.B" and 2 for "c.C". Comparing the whole map checks that no
  // "system-out" entry was reported for the first class.
  EXPECT_EQ(got->setup[0], (Map{{"system-err", "warn and more"}}));
  EXPECT_EQ(got->setup[1], (Map{{"system-out", "first\nand the suite's own"}}));
  // Only a suite's own test cases count: a nested suite's are not its own.
  EXPECT_EQ(got->setup[2], (Map{{"system-out", "x"}}));
}

// A single suite may be the root, without testsuites around it. The test cases walk through the
// outcomes: a failure beats a skip, several failures each start a line with their kind, and a type
// equal to the test's own name is left out of the heading because it says nothing new.
TEST(ReadJUnit, SingleSuiteRootAndOutcomes) {
  auto got = read(R"(<testsuite name="s">
  <testcase classname="p.C" name="passes" time="0.1"/>
  <testcase classname="p.C" name="fails">
    <failure message="assert 1 == 2" type="AssertionError">
      def test(): assert 1 == 2
E     assert 1 == 2
    </failure>
  </testcase>
  <testcase classname="p.C" name="errors"><error message="boom"/></testcase>
  <testcase classname="p.C" name="text_only"><failure>  trace &lt;&amp;&#38;#38;  </failure></testcase>
  <testcase classname="p.C" name="two"><failure message="one"/><error>two</error><failure/></testcase>
  <testcase classname="p.C" name="skipped"><skipped/></testcase>
  <testcase classname="p.C" name="skipped_and_failed"><skipped/><failure message="x"/></testcase>
  <testcase classname="p.C" name="named_type"><failure type="named_type" message="m"/></testcase>
  <testcase classname="p.C" name="newlines"><failure message="c.cpp:7: total{newline}&#9;expected 5{newline}"/>
  </testcase>
</testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  // The heading is the kind, then the type, then the message, and the element's text follows on
  // lines of its own, trimmed at both ends but with inner spacing kept. References are decoded
  // once: "&#38;#38;" becomes "&#38;" and is not decoded again to "&". The marker "{newline}" in a
  // message becomes a line feed, and the one at the end of the message is kept as well.
  std::vector<MethodJSON> want = {
      Method("passes", true),
      Method("fails", false, "failure: AssertionError: assert 1 == 2\ndef test(): assert 1 == 2\nE     assert 1 == 2"),
      Method("errors", false, "error: boom"),
      Method("text_only", false, "failure\ntrace <&&#38;"),
      Method("two", false, "failure: one\nerror\ntwo\nfailure"),
      Method("skipped", std::nullopt),
      Method("skipped_and_failed", false, "failure: x"),
      Method("named_type", false, "failure: m"),
      Method("newlines", false, "failure: c.cpp:7: total\n\texpected 5\n"),
  };
  // The expected records are built without a duration, so the one test case with a time gets it
  // here: 0.1 seconds are 100 milliseconds.
  want[0].DurationMs = 100;
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].MethodName);
    EXPECT_EQ(got->methods[i].second, want[i]);
  }
}

// Output is divided into lines: the first becomes the step's text and the others its details, with
// the white space around the whole removed. Markup characters inside CDATA arrive unchanged. For a
// skip the message is the step's text and the element's own text supplies the details. Output of
// nothing but spaces makes no step.
TEST(ReadJUnit, OutputAndSkipReasonsBecomeSteps) {
  auto got = read(R"(<testsuite name="s"><testcase classname="p.C" name="t">
<skipped message="not on linux">see issue 4
and 5</skipped>
<system-out><![CDATA[line one
line <two> & three
]]></system-out>
<system-err>warn</system-err>
<system-out>   </system-out>
</testcase></testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->methods.size(), 1u);
  // Steps follow the order of the elements in the document: the skip, then standard output, then
  // standard error.
  const std::vector<LabelJSON> want = {
      {"SKIPPED", "not on linux", {"see issue 4", "and 5"}},
      {"STDOUT", "line one", {"line <two> & three"}},
      {"STDERR", "warn", {}},
  };
  EXPECT_EQ(got->methods[0].second.Labels, want);
  EXPECT_EQ(got->methods[0].second.Success, std::nullopt);
}

TEST(ReadJUnit, EachTestCaseHasOnlyItsOwnOutcomeAndSteps) {
  // The reader builds every test case in the room of the one before, so
  // cases with more failures, steps and lines come before ones with fewer.
  auto got = read(R"(<testsuite name="s">
<testcase classname="p.C" name="many"><failure message="m">trace</failure><error>two</error>
<skipped message="later"/><system-err>e</system-err><system-out>x
y
z</system-out></testcase>
<testcase classname="p.C" name="none"/>
<testcase classname="p.D" name="one_line"><system-out>o</system-out></testcase>
<testcase classname="p.D" name="skipped"><skipped/></testcase>
<testcase classname="p.C" name="two_lines"><system-err>p
q</system-err><failure/></testcase>
</testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  // "many" fills every part: two failures, three steps and a step with two details. "none"
  // straight after it must be empty and passed, and "one_line" must not inherit "y" and "z" as
  // details. "skipped" checks that an unset outcome is not carried on to "two_lines", which fails
  // again and, having no message or text, takes its output as its reason.
  const std::vector<MethodJSON> want = {
      Method("many", false, "failure: m\ntrace\nerror\ntwo",
             {{"SKIPPED", "later", {}}, {"STDERR", "e", {}}, {"STDOUT", "x", {"y", "z"}}}),
      Method("none", true),
      Method("one_line", true, "", {{"STDOUT", "o", {}}}),
      Method("skipped", std::nullopt),
      Method("two_lines", false, "failure\np\nq", {{"STDERR", "p", {"q"}}}),
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].MethodName);
    EXPECT_EQ(got->methods[i].second, want[i]);
  }
}

// A failure that says only its kind has its why in the test's output, as
// libtest writes a panic: the first output joins its text, before or after
// it in the document; a failure that says something keeps its own text.
TEST(ReadJUnit, FailureWithoutMessageOrTextTakesTheFirstOutput) {
  // In "panics" the output is made of several CDATA sections with line feed references between
  // them; they form one text, whose leading line feed is trimmed. A type alone, such as "assert",
  // does not count as saying something. In "output_first" the output stands before the error and
  // is used all the same. In "second" one of two failures has a message, so neither takes the
  // output.
  auto got = read(R"(<testsuite name="s">
<testcase classname="t" name="panics"><failure type="assert"/><system-out><![CDATA[]]>&#xA;<![CDATA[thread 't' panicked at src/lib.rs:4:9:]]>&#xA;<![CDATA[area of 2x2]]></system-out><system-err>e</system-err></testcase>
<testcase classname="t" name="output_first"><system-err>boom
at 3</system-err><error/></testcase>
<testcase classname="t" name="message"><failure message="m"/><system-out>o</system-out></testcase>
<testcase classname="t" name="text"><failure>why</failure><system-out>o</system-out></testcase>
<testcase classname="t" name="second"><failure message="m"/><failure type="x"/><system-out>o</system-out></testcase>
<testcase classname="t" name="silent"><failure type="assert"/></testcase>
<testcase classname="t" name="passed"><system-out>o</system-out></testcase>
</testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  // Joining the failure text does not remove the output from the steps: "panics" shows it in both.
  // Only the first output joins, so the "e" from standard error stays a step alone. "silent" has
  // no output to borrow and keeps its bare heading, and "passed" has no failure for the output to
  // join.
  const std::vector<MethodJSON> want = {
      Method("panics", false, "failure: assert\nthread 't' panicked at src/lib.rs:4:9:\narea of 2x2",
             {{"STDOUT", "thread 't' panicked at src/lib.rs:4:9:", {"area of 2x2"}}, {"STDERR", "e", {}}}),
      Method("output_first", false, "error\nboom\nat 3", {{"STDERR", "boom", {"at 3"}}}),
      Method("message", false, "failure: m", {{"STDOUT", "o", {}}}),
      Method("text", false, "failure\nwhy", {{"STDOUT", "o", {}}}),
      Method("second", false, "failure: m\nfailure: x", {{"STDOUT", "o", {}}}),
      Method("silent", false, "failure: assert"),
      Method("passed", true, "", {{"STDOUT", "o", {}}}),
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].MethodName);
    EXPECT_EQ(got->methods[i].second, want[i]);
  }
}

// Properties and output of a suite become setup values for each class in it, nested suites
// included. An inner suite's value overrides an outer one of the same name, and a property may
// hold its value in an attribute or as text. The second properties block of "outer" comes after
// its test cases and still reaches their classes, so values cannot be settled when a class is
// first seen.
TEST(ReadJUnit, PropertiesAndSuiteOutputBecomeSetupData) {
  auto got = read(R"(<testsuites>
  <testsuite name="outer">
    <properties><property name="os" value="linux"/><property name="shared" value="outer"/></properties>
    <testsuite name="inner">
      <properties><property name="shared" value="inner"/><property name="text">in text</property></properties>
      <testcase classname="p.A" name="a1">
        <properties><property name="case" value="1"/></properties>
      </testcase>
    </testsuite>
    <testcase classname="p.B" name="b1"/>
    <system-out>suite output</system-out>
    <properties><property name="late" value="yes"/></properties>
  </testsuite>
  <testsuite name="other"><testcase classname="p.C" name="c1"/></testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(
      got->setup[0],
      (Map{
          {"late", "yes"}, {"os", "linux"}, {"shared", "inner"}, {"system-out", "suite output"}, {"text", "in text"}}));
  // The class "p.B" sits directly in "outer": it sees shared as "outer", and "text", which belongs
  // to the nested suite, does not reach it.
  EXPECT_EQ(got->setup[1],
            (Map{{"late", "yes"}, {"os", "linux"}, {"shared", "outer"}, {"system-out", "suite output"}}));
  // Uses count because operator[] would add the entry it looks for. The suite "other" has neither
  // properties nor output, so its class must not have been given any value.
  EXPECT_EQ(got->setup.count(2), 0u);
  // A test case's own properties are its sample data, in order, repeats kept.
  ASSERT_EQ(got->methods.size(), 3u);
  // The property "case" belongs to the test case and shows up here instead of among the setup
  // values of its class, which were compared in full above.
  EXPECT_EQ(got->methods[0].second.SampleData, rows({{"case", "1"}}));
  EXPECT_EQ(got->methods[1].second.SampleData, std::nullopt);
}

// Sample data is a list of rows and not a map, so both "ticket" values survive. An empty value
// attribute wins over the line feed inside the element and stays empty, while "note" has no
// attribute and takes its text.
TEST(ReadJUnit, OwnPropertiesOfEachTestCaseAreItsSampleData) {
  auto got = read(R"(<testsuite name="s">
<testcase classname="p.C" name="a"><properties><property name="ticket" value="SHOP-42"/>
<property name="ticket" value="SHOP-43"/><property name="slow" value="">
</property><property name="note">in text</property></properties></testcase>
<testcase classname="p.C" name="b"/>
</testsuite>)");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->methods.size(), 2u);
  EXPECT_EQ(got->methods[0].second.SampleData,
            rows({{"ticket", "SHOP-42"}, {"ticket", "SHOP-43"}, {"slow", ""}, {"note", "in text"}}));
  // Unset, not a table without rows: a test case that has no properties has no sample data, even
  // right after one that had some.
  EXPECT_EQ(got->methods[1].second.SampleData, std::nullopt);
  // Properties of test cases alone must not lead to a single Setup call.
  EXPECT_TRUE(got->setup.empty());
}

// Three sources of outcome besides the usual child elements. A status of "disabled", "NotRun" or
// "SKIPPED" makes a test case skipped, unless it also holds a failure. Failures written directly
// in a suite become a method named "(suite)" in the suite's class, even if the suite has no test
// case. Flaky and rerun elements record the other attempts: flaky ones leave the test passed,
// rerun ones add to a failure.
TEST(ReadJUnit, StatusSuiteFailuresAndRerunsDecideTheOutcome) {
  auto got = read(R"(<testsuites>
<testsuite name="ctest">
  <testcase classname="a" name="a" status="disabled"><system-out>Disabled</system-out></testcase>
  <testcase classname="b" name="b" status="NotRun"/>
  <testcase classname="c" name="c" status="SKIPPED"/>
  <testcase classname="d" name="d" status="run"/>
  <testcase classname="e" name="e" status="disabled"><failure message=""/></testcase>
</testsuite>
<testsuite name="cart_t">
  <testcase name="1 - adds"/>
  <system-err>Dubious</system-err>
  <error message="Dubious, test returned 2" />
</testsuite>
<testsuite name="empty">
  <failure message="setup broke" type="SetupError">trace</failure>
  <error type="error" message="line one&#13;&#10;line two&#13;&#10;"/>
</testsuite>
<testsuite name="p.Flaky">
  <testcase classname="p.Flaky" name="flaky"><flakyFailure message="m1" type="AssertionError">
    <stackTrace>at x</stackTrace><system-out>o</system-out></flakyFailure>
    <flakyError type="IOException"><stackTrace>boom
at y</stackTrace></flakyError></testcase>
  <testcase classname="p.Flaky" name="rerun"><failure message="first" type="E">t1</failure>
    <rerunFailure message="second" type="E"><stackTrace>t2</stackTrace></rerunFailure>
    <rerunError>panic text<system-out>out</system-out><system-err>err</system-err></rerunError></testcase>
</testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  // The suites "cart_t" and "empty" are classes themselves, with ids 5 and 6. "empty" has no test
  // cases and is listed because its own failures need a class to go to.
  const std::vector<std::pair<std::string, std::string>> classes = {{"ctest", "a"}, {"ctest", "b"}, {"ctest", "c"},
                                                                    {"ctest", "d"}, {"ctest", "e"}, {"", "cart_t"},
                                                                    {"", "empty"},  {"p", "Flaky"}};
  EXPECT_EQ(got->classes, classes);
  // A flaky step counts the failed attempts and gives one line to each; the second has no message,
  // so the first line of its stack trace, "boom", stands in. Output nested in flaky or rerun
  // elements appears in neither steps nor failure text. The failures of "empty" are joined in one
  // method, with carriage return and line feed pairs turned into line feeds and the last one
  // dropped.
  const std::vector<std::pair<size_t, MethodJSON>> want = {
      {0, Method("a", std::nullopt, "", {{"STDOUT", "Disabled", {}}})},
      {1, Method("b", std::nullopt)},
      {2, Method("c", std::nullopt)},
      {3, Method("d", true)},
      {4, Method("e", false, "failure")},
      {5, Method("1 - adds", true)},
      {5, Method("(suite)", false, "error: Dubious, test returned 2")},
      {6, Method("(suite)", false, "failure: SetupError: setup broke\ntrace\nerror: line one\nline two")},
      {7, Method("flaky", true, "",
                 {{"FLAKY",
                   "failed 2 times before the last run",
                   {"flaky failure: AssertionError: m1", "flaky error: IOException: boom"}}})},
      {7, Method("rerun", false, "failure: E: first\nt1\nrerun failure: E: second\nt2\nrerun error\npanic text")},
  };
  ASSERT_EQ(got->methods.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].second.MethodName);
    EXPECT_EQ(got->methods[i], want[i]);
  }
  // The suite's standard error becomes a setup value of its class, and it is not joined to the
  // "(suite)" failure, which has a message of its own.
  EXPECT_EQ(got->setup[5], (std::map<std::string, std::string>{{"system-err", "Dubious"}}));
}

TEST(ReadJUnit, ASuiteWhoseCountsSayItFailedWhereNothingInItDidFailsAndWarningsPass) {
  struct Case {
    std::string name;
    std::string xml;
    std::vector<std::pair<size_t, MethodJSON>> want;
  };
  const Case cases[] = {
      // tap-junit, after tape threw between two assertions.
      {"passing test cases only",
       "<testsuites tests=\"2\" failures=\"1\"><testsuite name=\"S\" failures=\"1\" errors=\"0\"><testcase "
       "name=\"fine\"/></testsuite></testsuites>",
       {{0, Method("fine", true)},
        {0, Method("(suite)", false, "failure: the suite says failures=\"1\" but no test case in it failed")}}},
      {"both counts, no test case",
       "<testsuite name=\"S\" failures=\" 2 \" errors=\"3\"><testcase name=\"a\"><skipped/></testcase></testsuite>",
       {{0, Method("a", std::nullopt)},
        {0, Method("(suite)", false,
                   "failure: the suite says failures=\"2\" errors=\"3\" but no test case in it "
                   "failed")}}},
      // mocha's xunit reporter; node-tap's root counts what it likes.
      {"a failed test case, nested or not",
       "<testsuites failures=\"9\" errors=\"7\"><testsuite name=\"S\" errors=\"7\"><testsuite name=\"T\"><testcase "
       "name=\"a\"><failure/></testcase></testsuite></testsuite></testsuites>",
       {{0, Method("a", false, "failure")}}},
      {"a failure of its own",
       "<testsuite name=\"S\" failures=\"1\"><testcase name=\"a\"/><error message=\"e\"/></testsuite>",
       {{0, Method("a", true)}, {0, Method("(suite)", false, "error: e")}}},
      {"none counted",
       "<testsuite name=\"S\" failures=\"0\" errors=\"00\" skipped=\"1\"><testcase name=\"a\"><skipped/></testcase>"
       "</testsuite>",
       {{0, Method("a", std::nullopt)}}},
      // eslint-formatter-junit counts every message in errors, warnings
      // included; tap-junit counts a TODO's failing assertion.
      {"warnings and a todo the counts counted",
       "<testsuite name=\"S\" errors=\"1\" failures=\"1\"><testcase name=\"w\"><failure message=\"m\">line 2, col 12, "
       "Warning - m (r)</failure></testcase><testcase name=\"t\"><failure message=\"true\" "
       "type=\"fail\"/><system-out># "
       "TODO t</system-out></testcase></testsuite>",
       {{0, Method("w", true, "", {{"WARNING", "m", {"line 2, col 12, Warning - m (r)"}}})},
        {0, Method("t", std::nullopt, "", {{"STDOUT", "# TODO t", {}}, {"SKIPPED", "todo", {}}})}}},
      {"eslint's errors and what only looks like a warning",
       "<testsuite name=\"S\"><testcase name=\"e\"><failure message=\"m\">line 2, col 1, Error - m (r)</failure>"
       "</testcase><testcase name=\"x\"><failure>line two, col 1, Warning - m</failure></testcase><testcase "
       "name=\"y\"><error message=\"m\">line 2, col 1, Warning - m</error></testcase></testsuite>",
       {{0, Method("e", false, "failure: m\nline 2, col 1, Error - m (r)")},
        {0, Method("x", false, "failure\nline two, col 1, Warning - m")},
        {0, Method("y", true, "", {{"WARNING", "m", {"line 2, col 1, Warning - m"}}})}}},
      {"counts that are no number",
       "<testsuite name=\"S\" failures=\"-1\" errors=\"x\"><testcase name=\"a\"/></testsuite>",
       {{0, Method("a", true)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.xml);
    ASSERT_TRUE(got) << got.error().message();
    // Compares the class ids and the complete list, so a "(suite)" method that should not be there
    // fails the case.
    EXPECT_EQ(got->methods, c.want);
  }
}

// Seconds become milliseconds rounded to three decimals: 1.2345678 gives 1234.568. A missing or
// blank time leaves the duration unset, which is not the same as "0", whose duration is 0. A
// suite's time counts for a class only if the suite stands for that class: "pytest" holds a class
// of another name and "mixed" holds two, so neither gives a duration.
TEST(ReadJUnit, TimesBecomeDurationsOfMethodsAndOfSuitesThatAreClasses) {
  auto got = read(R"(<testsuites time="9">
<testsuite name="com.example.CartTest" time="0.045">
  <testcase classname="com.example.CartTest" name="a" time="0.012"/>
  <testcase classname="com.example.CartTest" name="b" time="1.2345678"/>
  <testcase classname="com.example.CartTest" name="c"/>
  <testcase classname="com.example.CartTest" name="d" time=" "/>
</testsuite>
<testsuite name="pytest" time="3"><testcase classname="tests.test_a" name="x" time="0"/></testsuite>
<testsuite name="mixed" time="2"><testcase classname="mixed" name="m"/><testcase classname="other" name="o"/></testsuite>
<testsuite name="com.example.CartTest" time="0.005"><testcase classname="com.example.CartTest" name="e"/></testsuite>
</testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  std::vector<std::optional<double>> durations;
  for (const auto& [id, method] : got->methods) durations.push_back(method.DurationMs);
  // In document order: "a", "b", the two without a usable time, the zero of "x", and then "m", "o"
  // and "e", which have no time attribute.
  EXPECT_EQ(durations, (std::vector<std::optional<double>>{12, 1234.568, std::nullopt, std::nullopt, 0, std::nullopt,
                                                           std::nullopt, std::nullopt}));
  // Only the suites that are their class give it a time, added up; a
  // suite's time is never less than its slowest method's (b, 1234.568 ms).
  EXPECT_EQ(got->durations, (std::map<size_t, double>{{0, 1234.568 + 5}}));
}

// If a suite has several test cases and each carries exactly the suite's time, that time is shared
// and must not be added up: three times 21 ms give the class 21 ms, not 63. This holds although
// the suite is not named like its class.
TEST(ReadJUnit, TestCasesThatAllCarryTheirSuitesTimeShareIt) {
  // newman gives each test of a request the request's time.
  auto got = read(R"(<testsuites>
<testsuite name="Items / Get item" time="0.021"><testcase classname="ItemsGetItem" name="a" time="0.021"/>
<testcase classname="ItemsGetItem" name="b" time="0.021"/><testcase classname="ItemsGetItem" name="c" time="0.021"/>
</testsuite>
<testsuite name="one" time="0.004"><testcase classname="One" name="a" time="0.004"/></testsuite>
<testsuite name="unlike" time="0.004"><testcase classname="Unlike" name="a" time="0.004"/>
<testcase classname="Unlike" name="b" time="0.003"/></testsuite>
<testsuite name="zero" time="0"><testcase classname="Zero" name="a" time="0"/><testcase classname="Zero" name="b" time="0"/>
</testsuite></testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  // The other suites show where the rule ends: a single test case proves nothing, one differing
  // time (3 ms beside 4) breaks the pattern, and a shared time of zero gives no duration.
  EXPECT_EQ(got->durations, (std::map<size_t, double>{{0, 21}}));
}

// One unusable time refuses the whole document instead of being dropped. Negative numbers, NaN, a
// value too large for a double such as 1e999, words and a decimal comma are refused alike, on test
// cases, suites and the root.
TEST(ReadJUnit, TimesThatAreNoNumberOfSecondsFailTheDocument) {
  struct Case {
    std::string xml;
    std::string want;
  };
  // The column is the one just after the attributes, where the tag closes: in the first case 11
  // characters of the suite's tag and 28 of the test case's come before it, which gives 40. In the
  // last case the two bytes that cannot stand in XML text count as two columns each, so it is 43
  // where three plain characters, as in "NaN", give 41.
  const Case cases[] = {
      {R"(<testsuite><testcase name="x" time="-1"/></testsuite>)",
       "line 1, column 40: the time \"-1\" of <testcase> is not a non-negative number of seconds"},
      {R"(<testsuite><testcase name="x" time="NaN"/></testsuite>)",
       "line 1, column 41: the time \"NaN\" of <testcase> is not a non-negative number of seconds"},
      {R"(<testsuite><testcase name="x" time="1e999"/></testsuite>)",
       "line 1, column 43: the time \"1e999\" of <testcase> is not a non-negative number of seconds"},
      {"<testsuites>\n<testsuite time=\"abc\">\n</testsuite></testsuites>",
       "line 2, column 22: the time \"abc\" of <testsuite> is not a non-negative number of seconds"},
      {R"(<testsuites time="1,5"/>)",
       "line 1, column 23: the time \"1,5\" of <testsuites> is not a non-negative number of seconds"},
      // A byte that is not UTF-8, or a control, reaches the message escaped.
      {"<testsuite><testcase name=\"x\" time=\"1\xff\x1b\"/></testsuite>",
       "line 1, column 43: the time \"1\\xff\\x1b\" of <testcase> is not a non-negative number of seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto got = read(c.xml);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// pytest puts a banner, a title between two rows of 33 dashes, above each captured part even if
// the part is empty. Banner lines are left out of the steps, and output made of nothing else
// leaves no step.
TEST(ReadJUnit, OutputStepsLeaveOutRunnerBannersAndEmptyOutput) {
  const std::string log = std::string(33, '-') + " Captured Log " + std::string(33, '-');
  const std::string out = std::string(33, '-') + " Captured Out " + std::string(33, '-');
  const std::string err = std::string(33, '-') + " Captured Err " + std::string(33, '-');
  // The first test case has banners alone and the second has text under each. Its failure has a
  // message, so the captured output stays out of the failure text and is checked as steps alone.
  auto got = read("<testsuite name=\"pytest\"><testcase classname=\"tests.test_a\" name=\"passes\"><system-out>" + log +
                  "\n\n" + out + "\n\n</system-out><system-err>" + err +
                  "\n\n</system-err></testcase>"
                  "<testcase classname=\"tests.test_a\" name=\"logs\"><failure message=\"m\"/><system-out>" +
                  log + "\nWARNING  shop:a.py:1 twice\n" + out + "\nprinted\n</system-out><system-err>" + err +
                  "\nwarned\n</system-err></testcase></testsuite>");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->methods.size(), 2u);
  EXPECT_EQ(got->methods[0].second.Labels, std::vector<LabelJSON>{});
  // Both parts of standard output end up in one step: the banner between them disappears, so
  // "printed" follows the log line directly as a detail.
  const std::vector<LabelJSON> want = {{"STDOUT", "WARNING  shop:a.py:1 twice", {"printed"}}, {"STDERR", "warned", {}}};
  EXPECT_EQ(got->methods[1].second.Labels, want);
}

// ASCII text as UTF-16LE after a byte order mark, with U+20AC for each \x01.
std::string utf16le(std::string_view ascii) {
  // The byte order mark for little-endian UTF-16. The reader has to recognise the encoding from
  // it, since the test document that uses this has no declaration.
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    if (c == '\x01') {
      // U+20AC in two bytes with the low one first. A placeholder is needed because the character
      // itself does not fit in the single ASCII byte the input has for it.
      out += "\xAC\x20";
    } else {
      out += c;
      // Appended as a character: the same zero as a string literal would end at once and add
      // nothing, leaving every code unit half written.
      out += '\0';
    }
  }
  return out;
}

// Whatever the document's encoding, names reach the sink as UTF-8. Each case has one test case,
// and its name shows the result.
TEST(ReadJUnit, EntitiesAndEncodings) {
  struct Case {
    std::string name;
    std::string xml;
    std::string wantMethod;
  };
  // The Latin-1 byte E9 becomes C3 A9, the same as the reference "&#233;", and U+20AC from UTF-16
  // becomes E2 82 AC. "&#38;#38;" must stop at "&#38;" and not be decoded a second time. A doctype
  // that names an external DTD but declares nothing is accepted. The line separator U+2028 passes
  // through and is not turned into a line feed.
  const Case cases[] = {
      {"predefined and character references",
       R"(<testsuite><testcase classname="C" name="a&lt;b&amp;&#38;#38;&#233;&#x1F600;"/></testsuite>)",
       "a<b&&#38;\xC3\xA9\xF0\x9F\x98\x80"},
      {"doctype without declarations is ignored",
       R"(<!DOCTYPE testsuite SYSTEM "http://127.0.0.1:1/junit.dtd"><testsuite><testcase classname="C" name="x"/></testsuite>)",
       "x"},
      {"latin-1 declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><testsuite><testcase classname=\"C\" "
       "name=\"caf\xE9\"/></testsuite>",
       "caf\xC3\xA9"},
      {"utf-16 with byte order mark", utf16le("<testsuite><testcase classname=\"C\" name=\"\x01\"/></testsuite>"),
       "\xE2\x82\xAC"},
      {"line separator", "<testsuite><testcase classname=\"C\" name=\"a\xE2\x80\xA8\"/></testsuite>", "a\xE2\x80\xA8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.xml);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->methods.size(), 1u);
    EXPECT_EQ(got->methods[0].second.MethodName, c.wantMethod);
  }
}

// Test output often holds bytes that XML forbids: terminal colours, stray controls or broken
// UTF-8. The reader has to deliver them byte for byte instead of refusing the document, whether
// they stand raw or as references, in text, attributes or CDATA.
TEST(ReadJUnit, ForbiddenCharactersAndInvalidUtf8AreCarriedAsTheyAre) {
  struct Case {
    std::string name;
    std::string xml;  // inside <testsuite>
    std::string wantName;
    std::string wantException;  // after the line "failure: " and the message, or "failure"
  };
  // Input that already contains the reader's escape character has to come out unchanged as well,
  // alone, doubled or followed by another private-use character. If it were not escaped itself, it
  // would be taken for a mark the reader had made.
  const std::string escape = "\xEE\x80\x80";  // U+E000, which the reader uses itself
  // Some literals are split, as in "a\x1B" "b", because a hex escape would swallow a following b
  // as one more digit. The string with a zero byte is built with its length, 5, as it would
  // otherwise end at the zero. References to forbidden code points are encoded like any other:
  // "&#xD800;" gives ED A0 80. Inside CDATA "&#27;" is plain text and stays as written.
  const Case cases[] = {
      {"raw escape in text",
       R"(<testcase name="t"><failure>)"
       "\x1B[31mred\x1B[0m</failure></testcase>",
       "t", "\x1B[31mred\x1B[0m"},
      {"references in text", R"(<testcase name="t"><failure>&#27;[31m &#0027;&#x1B;&#x1b;</failure></testcase>)", "t",
       "\x1B[31m \x1B\x1B\x1B"},
      {"references and raw controls in attributes",
       "<testcase name=\"a&#x1B;b\x01\x1F\" "
       "><failure message=\"x&#0;y\"/></testcase>",
       "a\x1B"
       "b\x01\x1F",
       std::string(": x\0y", 5)},
      {"invalid utf-8 in text and attribute",
       "<testcase name=\"\xC0\xAF\"><failure>caf\xE9 \xFF\xE2\x82</failure></testcase>", "\xC0\xAF",
       "caf\xE9 \xFF\xE2\x82"},
      {"cdata keeps references as text",
       "<testcase name=\"t\"><failure><![CDATA[\x1B[1m &#27; \xFF]]]></failure></testcase>", "t",
       "\x1B[1m &#27; \xFF]"},
      {"noncharacters and surrogates",
       R"(<testcase name="t"><failure>)"
       "\xEF\xBF\xBE&#xFFFF;&#xD800;</failure></testcase>",
       "t", "\xEF\xBF\xBE\xEF\xBF\xBF\xED\xA0\x80"},
      {"the reader's own escape character",
       "<testcase name=\"" + escape + "\xEE\x84\x85\"><failure>&#xE000;" + escape + escape + "</failure></testcase>",
       escape + "\xEE\x84\x85", escape + escape + escape},
      {"text around a nested element",
       "<testcase name=\"t\"><failure>" + escape + "<b/>\xEE\x84\x85&#1;</failure></testcase>", "t",
       escape + "\xEE\x84\x85\x01"},
      {"surrounding control characters are not trimmed",
       "<testcase name=\"t\"><failure message=\"m\"> \x1B \x1B\n</failure></testcase>", "t", ": m\n\x1B \x1B"},
  };
  for (const Case& c : cases) {
    for (const std::string& start :
         {std::string(), std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>")}) {
      // Each case runs once without a declaration and once with a byte order mark and a declared
      // encoding, since neither may change how forbidden bytes are carried.
      const std::string xml = start + "<testsuite>" + c.xml + "</testsuite>";
      // Whole, and in pieces so that every reference and sequence is split.
      for (const size_t step : {xml.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
        SCOPED_TRACE(c.name + (start.empty() ? "" : ", declared") + ", step " + std::to_string(step));
        // With a step of 1 each byte arrives alone, so the reader has to hold on to an unfinished
        // reference or UTF-8 sequence until the rest of it comes.
        testing::TrickleSource in(xml, step);
        auto got = readFrom(in);
        ASSERT_TRUE(got) << got.error().message();
        ASSERT_EQ(got->methods.size(), 1u);
        EXPECT_EQ(got->methods[0].second.MethodName, c.wantName);
        // An expected text that begins with ": " is a message and goes on the heading's own line;
        // other text starts on the line below. So ": m" gives "failure: m" and "red" gives
        // "failure" with "red" under it.
        const std::string heading = c.wantException.starts_with(": ") ? "failure" : "failure\n";
        EXPECT_EQ(got->methods[0].second.ExceptionText, heading + c.wantException);
      }
    }
  }
}

TEST(ReadJUnit, SpecialBytesAreFoundAtEveryOffsetOfALongRun) {
  // The reader passes over plain bytes several at a time; whatever ends a
  // run of text, CDATA, markup or a quoted value is put at every offset of one.
  struct Case {
    // Together with the offset this is the trace, so a failure tells both the kind of byte and the
    // position at which it was missed.
    std::string name;
    std::string text;   // as written in text, attributes and CDATA
    std::string want;   // what it becomes
    bool inAttributes;  // attribute values turn white space into spaces
  };
  const Case cases[] = {
      {"raw control", "\x1B", "\x1B", true},
      {"reference to a control", "&#27;", "\x1B", true},
      {"invalid utf-8", "\xFF", "\xFF", true},
      {"two-byte character", "\xC3\xA9", "\xC3\xA9", true},
      {"entity", "&amp;", "&", true},
      {"tab and line feed", "\t\n", "\t\n", false},
      {"bracket and greater-than", "]>", "]>", true},
  };
  // 40 plain bytes give the special one many positions relative to any block of bytes the reader
  // passes over at once.
  const std::string filler(40, 'x');
  // Output arrives divided into a first line and details. Joining them with line feeds restores
  // the text, so the case with a tab and line feed can be compared like the others.
  auto joined = [](const LabelJSON& label) {
    std::string text = label.Text;
    for (const std::string& detail : label.Details) text += "\n" + detail;
    return text;
  };
  for (const Case& c : cases) {
    // Starts at 1 and stops before the end, so there is a plain character on both sides. At an
    // edge the tab and line feed would be trimmed as surrounding white space and the expected text
    // would be wrong.
    for (size_t at = 1; at < filler.size(); ++at) {
      SCOPED_TRACE(c.name + " at " + std::to_string(at));
      const std::string text = filler.substr(0, at) + c.text + filler.substr(at);
      const std::string want = filler.substr(0, at) + c.want + filler.substr(at);
      // CDATA does not decode references, so cases written with "&" put their output in ordinary
      // text, where the expected character appears.
      const bool cdata = c.text.find('&') == std::string::npos;
      // White space in an attribute value is normalised to spaces, so the tab and line feed case
      // uses the plain filler there and tests text and CDATA alone.
      const std::string value = c.inAttributes ? text : filler;
      // The spaces after the tag name grow with the offset, which also moves the end of a run
      // inside markup. The value is quoted once with single and once with double quotes. The
      // reference to a control after the output puts carried text directly behind the CDATA
      // section, and both have to join into one step.
      const std::string xml = "<testsuite" + std::string(at, ' ') + "name='" + value + "'><testcase name=\"" + value +
                              "\"><failure>" + text + "</failure><system-out>" +
                              (cdata ? "<![CDATA[" + text + "]]>" : text) + "&#1;</system-out></testcase></testsuite>";
      auto got = read(xml);
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_EQ(got->methods.size(), 1u);
      const MethodJSON& m = got->methods[0].second;
      const std::string wantValue = c.inAttributes ? want : filler;
      // The test case has no classname, so the class is named by the suite. That makes the suite's
      // attribute value visible here.
      EXPECT_EQ(got->classes[0].second, wantValue);
      EXPECT_EQ(m.MethodName, wantValue);
      EXPECT_EQ(m.ExceptionText, "failure\n" + want);
      ASSERT_EQ(m.Labels.size(), 1u);
      // The failure has text of its own, so the output stays a step and is checked there, with the
      // control character from the trailing reference at its end.
      EXPECT_EQ(joined(m.Labels[0]), want + "\x01");
    }
  }
}

// Carried characters have to be restored on each way to the sink and not just in test names and
// failures: class and package, names and values of properties, a suite's output and the steps of a
// test case. The classname is still split at its dot, with a control character left on either side
// of it.
TEST(ReadJUnit, CarriedCharactersReachSuiteNamesOutputAndProperties) {
  auto got = read(
      "<testsuite name=\"s&#27;\"><properties><property name=\"p&#1;\">v\x02</property></properties>"
      "<testcase classname=\"p&#27;.C\x1B\" name=\"t\"><system-out>&#27;[32mok\n\x1B[0m</system-out></testcase>"
      "<system-err>\xFF</system-err></testsuite>");
  ASSERT_TRUE(got) << got.error().message();
  const std::vector<std::pair<std::string, std::string>> classes = {{"p\x1B", "C\x1B"}};
  EXPECT_EQ(got->classes, classes);
  EXPECT_EQ(got->setup[0], (std::map<std::string, std::string>{{"p\x01", "v\x02"}, {"system-err", "\xFF"}}));
  ASSERT_EQ(got->methods.size(), 1u);
  // The colour codes stay in the text, and the line feed between them still divides the step into
  // text and detail.
  const std::vector<LabelJSON> labels = {{"STDOUT", "\x1B[32mok", {"\x1B[0m"}}};
  EXPECT_EQ(got->methods[0].second.Labels, labels);
}

TEST(ReadJUnit, TextsOverTenMegabytesAreRead) {
  // Over libxml2's default limit for one text, attribute or CDATA section.
  const std::string big(11'000'000, 'x');
  // The message attribute and the CDATA section each go over the limit on their own, as the two
  // could be held to it separately.
  auto got = read("<testsuite><testcase classname=\"C\" name=\"t\"><failure message=\"" + big + "\"><![CDATA[" + big +
                  "]]></failure></testcase></testsuite>");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->methods.size(), 1u);
  // Compares inside EXPECT_TRUE, because a failing EXPECT_EQ would print both strings of about 22
  // million bytes.
  EXPECT_TRUE(got->methods[0].second.ExceptionText == "failure: " + big + "\n" + big);
}

// Each document has to be refused with a place and a reason. Positions refer to the whole input,
// also when the fault lies in a second document behind the first. Each case is read whole and then
// in small pieces, since the place of a fault must not depend on where a read happened to end.
TEST(ReadJUnit, BadAndHostileDocumentsFailWithPositionAndReason) {
  struct Case {
    std::string name;
    std::string xml;
    std::string want;  // the whole message, or its start where libxml2 words the cause
    bool libxml = false;
  };
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n]>\n<testsuite>&lol2;</testsuite>\n";
  // The 1001st attribute is "extra".
  std::string manyAttributes = "<testsuite>\n<testcase\tname='n'";
  // The name attribute is the first, so counting from 1 up to but not including the limit brings
  // the element to exactly the limit. With a limit of 1000 the last one added is "a999".
  for (size_t i = 1; i < kMostAttributes; ++i) manyAttributes += " a" + std::to_string(i) + "=''";
  // One attribute follows the one that breaks the limit, so the reported column shows that the
  // fault is placed at the first attribute too many and not at the last.
  manyAttributes += " extra='' more=''/></testsuite>";
  // A byte that had to be carried counts as two columns and a byte order mark as none. After
  // "\x1B<x></testsuite>", 16 bytes, a mismatch is reported at column 18 instead of 17. The column
  // for too many attributes is worked out from the string: the position of "extra" less that of
  // the line feed before it. Text before the root is measured, as with 18 bytes for "collected 3
  // items" and its line feed, unless the first element lies beyond the stretch looked at.
  const Case cases[] = {
      {"empty", "", "line 1, column 1: the document has no root element"},
      {"plain text", "tests passed\n", "line 1, column 1: not an XML document"},
      {"json", "{\"tests\": 3}", "line 1, column 1: not an XML document"},
      // What comes before the first element is said: the XML after it is
      // not read.
      {"text before the root", "collected 3 items\n<testsuite/>",
       "line 1, column 1: not an XML document: 18 bytes of text before the first element"},
      {"binary bytes before the root", std::string("\x01\x02x<?xml version='1.0'?><testsuite/>", 36),
       "line 1, column 1: not an XML document: 3 bytes that are not text before the first element"},
      {"subunit packets before the root", "\xB3!@\x11\x06stdout\x01h\x1C\x93x<testsuite name=\"\"/>",
       "line 1, column 1: not an XML document: 16 bytes that are not text before the first element (subunit packets, "
       "which subunit2junitxml writes there unless given -o FILE or --no-passthrough)"},
      {"a less-than sign that starts no element", "a < b\n", "line 1, column 1: not an XML document"},
      {"the first element beyond the bytes looked at", std::string(64 * 1024, 'x') + "<testsuite/>",
       "line 1, column 1: not an XML document"},
      {"extra content", "<testsuite/>\nx", "line 2, column 1: extra content", true},
      // A later document fails at its place in the whole file.
      {"root of a later document", "<testsuite/>\n<?xml version='1.0'?><html></html>",
       "line 2, column 27: the root element is <html>, not <testsuites>, <testsuite>, <TestRun>, <test-run> or "
       "<assemblies>"},
      {"root of a later document on the same line", "<testsuite/>  <html/>",
       "line 1, column 20: the root element is <html>, not <testsuites>, <testsuite>, <TestRun>, <test-run> or "
       "<assemblies>"},
      {"mismatch in a later document", "<testsuite/>\n<testsuite>\n<a></b></testsuite>",
       "line 3, column 8: opening and ending tag mismatch", true},
      {"end of cdata in a later document", "<testsuite/>\n<testsuite>\n]]></testsuite>",
       "line 3, column 1: \"]]>\" is not allowed in text"},
      {"later document cut off", "<testsuites/>\n<testsuites><testsuite>",
       "line 2, column 24: the document ends before its root element is closed"},
      {"extra content before another document", "<testsuite/>\nx<testsuite/>", "line 2, column 1: extra content", true},
      {"mismatched tags", "<testsuite>\n  <testcase name=\"a\">\n</testsuite>",
       "line 3, column 13: opening and ending tag mismatch", true},
      {"cut off", "<testsuite>\n<testcase name=\"a\"/>",
       "line 2, column 21: the document ends before its root element is closed"},
      {"other root", "<html><body/></html>",
       "line 1, column 6: the root element is <html>, not <testsuites>, <testsuite>, <TestRun>, <test-run> or "
       "<assemblies>"},
      {"billion laughs", laughs, "line 3, column 20: entity declarations are not accepted (entity \"lol\")"},
      {"external entity", "<!DOCTYPE t [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><testsuite>&x;</testsuite>",
       "line 1, column 52: entity declarations are not accepted (entity \"x\")"},
      {"parameter entity", "<!DOCTYPE t [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/x\"> %p;]><testsuite/>",
       "line 1, column 56: entity declarations are not accepted (entity \"p\")"},
      {"undeclared entity", "<testsuite name=\"&x;\"/>", "line 1, column 21: entity ", true},
      {"undeclared entity beside an external dtd", "<!DOCTYPE t SYSTEM \"t.dtd\"><testsuite>&x;</testsuite>",
       "line 1, column 42: entity ", true},
      {"control character in a tag name", "<testsuite>\n<test\x1B case name=\"a\"/></testsuite>",
       "line 2, column 6: couldn't find end of ", true},
      {"control character reference in a tag", "<testsuite><testcase &#1;/></testsuite>",
       "line 1, column 22: error parsing attribute", true},
      {"control character in a comment", "<testsuite><!-- \x1B --></testsuite>", "line 1, column 17: xmlParseComment",
       true},
      {"control character outside the root", "<testsuite/>\x01", "line 1, column 13: extra content", true},
      {"invalid utf-8 in a tag name", "<testsuite>\n<a\xFF/></testsuite>",
       "line 2, column 3: input is not proper UTF-8", true},
      {"reference beyond unicode", "<testsuite name=\"&#x110000;\"/>", "line 1, column 28: xmlParseCharRef: ", true},
      {"control character in a document not in utf-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><testsuite name=\"&#27;\"/>",
       "line 1, column 66: xmlParseCharRef: ", true},
      {"column after carried characters", "<testsuite name=\"&#27;\x01\">\n\x1B<x></testsuite>",
       "line 2, column 18: opening and ending tag mismatch", true},  // ESC counts as two
      // Declared names of UTF-8 that a converter of the system takes, where
      // the bytes it refuses would stop the parser wherever a read ended.
      {"utf-8 named with a trailing dot",
       "<?xml version=\"1.0\" encoding=\"UTF-8.\"?>\n<testsuites><testsuite name=\"s\"><testcase "
       "classname=\"a.B\" name=\"t\x1B\xFF\"/></testsuite></testsuites>",
       "line 1, column 38: unsupported encoding UTF-8."},
      {"utf-8 named with dots", "<?xml version=\"1.0\" encoding=\"u.t.f.8\"?><testsuite/>",
       "line 1, column 39: unsupported encoding u.t.f.8"},
      {"utf-8 under another name after a byte order mark",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='cp1208'?><testsuite><testcase name=\"\xFF\"/></testsuite>",
       "line 1, column 38: unsupported encoding cp1208"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"UTF-88\"?><testsuite/>",
       "line 1, column 38: unsupported encoding UTF-88", true},
      {"end of cdata in text", "<testsuite>\n<testcase name=\"a\"> x ]]> </testcase></testsuite>",
       "line 2, column 23: \"]]>\" is not allowed in text"},
      {"end of cdata in text after carried characters and a byte order mark",
       "\xEF\xBB\xBF<testsuite>\x1B]]]></testsuite>", "line 1, column 15: \"]]>\" is not allowed in text"},
      {"end of cdata in text after a cdata section", "<testsuite><![CDATA[]]]]>]]></testsuite>",
       "line 1, column 26: \"]]>\" is not allowed in text"},
      {"end of cdata after an earlier fault", "<testsuite>\n<a></b>]]></testsuite>",
       "line 2, column 8: opening and ending tag mismatch", true},
      {"too many attributes", manyAttributes,
       "line 2, column " + std::to_string(manyAttributes.find(" extra") + 1 - manyAttributes.find('\n')) +
           ": an element with more than 1000 attributes is not accepted"},
      {"long element name", "<testsuite>\n <" + std::string(kLongestName + 1, 'e') + "/></testsuite>",
       "line 2, column 3: a name longer than 1024 bytes is not accepted"},
      {"long attribute name", "<testsuite x='\x01'\n\r" + std::string(kLongestName, 'a') + "b='1'/>",
       "line 2, column 2: a name longer than 1024 bytes is not accepted"},
      {"long name in an end tag", "<testsuite></" + std::string(kLongestName + 1, 'e') + ">",
       "line 1, column 14: a name longer than 1024 bytes is not accepted"},
      // The parser looks for the end of these from their first byte, and
      // whole documents read past such an early end.
      {"comment before the root that opens with \"-->\"", "<!-->x<!-->\n<testsuite><testcase name=\"a\"></testsuite>",
       "line 2, column 43: opening and ending tag mismatch", true},
      {"comment after the root that opens with \"--->\"", "<testsuite/>\n<!--->-x-->x",
       "line 2, column 12: extra content", true},
      {"greater-than in a system literal", "<!DOCTYPE t SYSTEM \"a>b.dtd\"><testsuite>&x;</testsuite>",
       "line 1, column 44: entity ", true},
      {"comment in a dtd that opens with \"-->\"", "<!DOCTYPE t [<!-->]>x-->]><testsuite>&x;</testsuite>",
       "line 1, column 41: entity ", true},
      {"end of a dtd in its comment", "<!DOCTYPE t [<!-- ]> -->]><testsuite>&x;</testsuite>",
       "line 1, column 41: entity ", true},
      {"end of a dtd in its processing instruction", "<!DOCTYPE t [<?pi ]> ?>]><testsuite>&x;</testsuite>",
       "line 1, column 40: entity ", true},
      {"bytes another encoding refuses, after a test case",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<testsuite><testcase name=\"a\"/>\n<testcase "
       "name=\"\x81\"/></testsuite>",
       "line 3, column 1: the document is not valid Shift_JIS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.xml);
    ASSERT_FALSE(got);
    const std::string& message = got.error().message();
    // One line, and ours whole; libxml2's wording may change between versions.
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // Messages worded by libxml2 are compared by their start, which holds the place and the
    // beginning of the cause. The reader's own messages have to match to the last character.
    if (c.libxml) {
      EXPECT_TRUE(message.starts_with(c.want)) << message;
    } else {
      EXPECT_EQ(message, c.want);
    }
    // In pieces the document fails at the same place, and with our own
    // message the same words; libxml2 words some faults after where the
    // last read ended.
    const std::string place = message.substr(0, message.find(": ") + 2);
    // Small steps split tags, comments, references and declarations at many different points. The
    // whole read above gave the message that these have to agree with.
    for (const size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
      SCOPED_TRACE("step " + std::to_string(step));
      testing::TrickleSource in(c.xml, step);
      auto inPieces = readFrom(in);
      ASSERT_FALSE(inPieces);
      // For libxml2's messages only the "line, column" prefix has to agree between whole and split
      // reads.
      if (c.libxml) {
        EXPECT_TRUE(inPieces.error().message().starts_with(place)) << inPieces.error().message();
      } else {
        EXPECT_EQ(inPieces.error().message(), message);
      }
    }
  }
}

TEST(ReadJUnit, EndOfCdataInTextFailsWhereverTheReadsEnd) {
  // The reader reads 256 KiB at a time; "]]>" at every offset around the
  // end of the first read, and of pieces of a few bytes.
  constexpr size_t kRead = 256 * 1024;
  // Everything before the forbidden "]]>" is on one line, so its column follows directly from its
  // offset.
  const std::string head = "<testsuite><testcase name=\"t\"><system-out>";
  // Covers the positions around the border at 262144: wholly before it at kRead - 4, split after
  // one or two of its bytes, and wholly behind it at kRead and kRead + 1.
  for (size_t at = kRead - 4; at <= kRead + 1; ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    // The filler takes up what the head leaves, so "]]>" begins exactly at the zero-based offset.
    const std::string xml = head + std::string(at - head.size(), 'x') + "]]></system-out></testcase></testsuite>";
    // Columns count from 1, hence the offset plus one.
    const std::string want = "line 1, column " + std::to_string(at + 1) + ": \"]]>\" is not allowed in text";
    // Whole, in pieces as large as one read of the reader's, and in pieces of 5 and 7 bytes, which
    // put the borders at other places relative to the three characters.
    for (const size_t step : {xml.size(), kRead, size_t{5}, size_t{7}}) {
      SCOPED_TRACE("step " + std::to_string(step));
      testing::TrickleSource in(xml, step);
      auto got = readFrom(in);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), want);
    }
  }
}

// The counterpart to the refusals above: what lies exactly on a limit has to be read. Together
// they pin each limit to one value, so a comparison that is off by one fails here or there.
TEST(ReadJUnit, MarkupUpToTheLimitsIsRead) {
  struct Case {
    std::string name;
    std::string xml;  // a test case inside <testsuite>
    std::string wantName;
    std::string wantException;
  };
  std::string attributes = "<testcase name='t'";
  // Together with the name attribute these make exactly the permitted number, one fewer than in
  // the document that is refused.
  for (size_t i = 1; i < kMostAttributes; ++i) attributes += " a" + std::to_string(i) + "=''";
  const std::string longName(kLongestName, 'n');
  const std::string longValue(kLongestAttributeValue, 'v');
  // The limit on a value applies to it as written: "&amp;" takes five bytes, so five are cut from
  // the filler, though the decoded value is four bytes shorter. In the last case "]]" followed by
  // a space, by "&gt;" or by a comment is allowed in text. The comment vanishes, and the three,
  // two and one brackets around it and the CDATA section join into six.
  const Case cases[] = {
      {"as many attributes as allowed", attributes + "/>", "t", ""},
      {"the longest names", "<testcase " + longName + "='' name='t'><" + longName + "/></testcase>", "t", ""},
      {"the longest value", "<testcase name='" + longValue + "'/>", longValue, ""},
      {"the longest value with references", "<testcase name='&amp;" + longValue.substr(5) + "'/>",
       "&" + longValue.substr(5), ""},
      {"brackets in text, values, comments and cdata",
       "<testcase name=']]>'><failure>]] > ]]&gt; ]]]<!-- ]]> --><![CDATA[]]]]>]</failure></testcase>", "]]>",
       "failure\n]] > ]]> ]]]]]]"},
  };
  for (const Case& c : cases) {
    const std::string xml = "<testsuite>" + c.xml + "</testsuite>";
    // A step one byte over a mebibyte makes the pieces of a very long value end at uneven places.
    // Documents under 100,000 bytes are read in steps of 1 and 3 as well, which would take too
    // long for the longest value.
    std::vector<size_t> steps = {xml.size(), size_t{1 << 20} + 1};
    if (xml.size() < 100'000) steps = {xml.size(), 1, 3};
    for (const size_t step : steps) {
      SCOPED_TRACE(c.name + ", step " + std::to_string(step));
      testing::TrickleSource in(xml, step);
      auto got = readFrom(in);
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_EQ(got->methods.size(), 1u);
      // The expected name can be as long as the longest value, so the comparison yields just true
      // or false and a failure does not print it.
      EXPECT_TRUE(got->methods[0].second.MethodName == c.wantName);
      EXPECT_EQ(got->methods[0].second.ExceptionText, c.wantException);
    }
  }
}

// Some tools append one complete XML document after another to the same output. Their test cases
// have to come out as one list, in order, as if a single document had held them.
TEST(ReadJUnit, DocumentsOneAfterAnotherReadAsOneRun) {
  struct Case {
    std::string name;
    std::string xml;
    std::vector<std::string> want;  // the methods' names, in order
  };
  // A declaration is permitted only at the start of an XML document, so one in the middle of the
  // input marks where the next document begins.
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The last document of the first case has no suites and adds nothing. New documents are also
  // found without a declaration or a line break between them, and behind comments.
  // "<?xml-stylesheet" merely begins like a declaration and must not start one. The case with two
  // encodings shows that the second document is decoded by its own declaration: C3 A9 in the first
  // and E9 in the second give the same name.
  const Case cases[] = {
      {"declared, a line each (cargo's libtest)",
       decl +
           "<testsuites><testsuite name=\"test\"><testcase classname=\"tests\" "
           "name=\"a\"/></testsuite></testsuites>\n" +
           decl + "<testsuites><testsuite name=\"test\"><testcase classname=\"integration\" name=\"b\"/>" +
           "</testsuite></testsuites>\n" + decl + "<testsuites/>\n",
       {"a", "b"}},
      {"undeclared, on one line",
       "<testsuite><testcase name=\"a\"/></testsuite><testsuite><testcase name=\"b\"/></testsuite>",
       {"a", "b"}},
      {"comments and white space between",
       "<testsuite/><!-- x --> \n<!--y-->\n<testsuite><testcase name=\"b\"/></testsuite>",
       {"b"}},
      {"a processing instruction named like the declaration stays one",
       "<testsuite><testcase name=\"a\"/></testsuite><?xml-stylesheet href=\"a\"?>",
       {"a"}},
      {"carried characters in each",
       "<testsuite><testcase name=\"a\x1B\"/></testsuite>\n<testsuite><testcase name=\"b\x01\"/></testsuite>",
       {"a\x1B", "b\x01"}},
      {"each its own encoding",
       decl +
           "<testsuite><testcase name=\"caf\xC3\xA9\"/></testsuite>\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
           "<testsuite><testcase name=\"caf\xE9\"/></testsuite>",
       {"caf\xC3\xA9", "caf\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    // The small steps make a document's end and the start of the next fall into different reads.
    for (const size_t step : {c.xml.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
      SCOPED_TRACE(c.name + ", step " + std::to_string(step));
      testing::TrickleSource in(c.xml, step);
      auto got = readFrom(in);
      ASSERT_TRUE(got) << got.error().message();
      std::vector<std::string> names;
      for (const auto& [id, method] : got->methods) names.push_back(method.MethodName);
      EXPECT_EQ(names, c.want);
    }
  }
}

// Several test cases with the same class and name can be attempts at one test, parts of one test
// or separate tests, and the suite's shape decides which. Attempts merge into one method whose
// last run sets the outcome, parts merge into one that collects their failures, and separate tests
// each stay a method.
TEST(ReadJUnit, RepeatedTestCasesAreAttemptsPartsOrTestsOfTheirOwn) {
  struct Case {
    std::string name;
    std::string xml;
    std::vector<MethodJSON> want;
  };
  // Takes the record by value and returns it changed, so that an expected method with a duration
  // can be written inside the table.
  auto timed = [](MethodJSON m, double ms) {
    m.DurationMs = ms;
    return m;
  };
  const LabelJSON flakyOnce{"FLAKY", "failed 1 time before the last run", {"flaky failure: Failed: out"}};
  // The go.version property is what marks a suite of go test's. In such a suite test cases of one
  // name are attempts even if others stand between them.
  const std::string goSuite =
      "<testsuite name=\"example.com/shop\"><properties><property name=\"go.version\" "
      "value=\"go1.19\"/></properties>";
  const std::string fail = "<failure message=\"Failed\">out</failure>";
  // Times of merged test cases are added: 100 and 200 ms for "TestA" give 300, and the three
  // expectations of "adds_items" give 1 + 2 + 4 = 7. In the ginkgo suite a test case merges only
  // with a failed one right before it, so two passes named "b" stay two methods. A skipped part
  // makes "skips" skipped although another part passed. In pytest's suite the teardown error joins
  // its test, while two plain "u" stay apart.
  const Case cases[] = {
      // gotestsum --rerun-fails: the failures of every run first, then the
      // passes; a test re-run as its parent is, passed twice.
      {"go test's suite: attempts wherever they stand",
       goSuite + "<testcase classname=\"example.com/shop\" name=\"TestA\" time=\"0.1\">" + fail +
           "</testcase><testcase classname=\"example.com/shop\" name=\"TestB\">" + fail +
           "</testcase><testcase classname=\"example.com/shop\" name=\"TestA\" time=\"0.2\">" + fail +
           "</testcase><testcase classname=\"example.com/shop\" name=\"TestC\"/>"
           "<testcase classname=\"example.com/shop\" name=\"TestB\"/><testcase classname=\"example.com/shop\" "
           "name=\"TestC\"/></testsuite>",
       {timed(Method("TestA", false, "failure: Failed\nout\nrerun failure: Failed\nout"), 300),
        Method("TestB", true, "", {flakyOnce}), Method("TestC", true)}},
      // ginkgo -flakeAttempts: an attempt follows the failed one.
      {"ginkgo: attempts one after another",
       "<testsuite name=\"Shop Suite\" tests=\"2\"><testcase name=\"a\" classname=\"Shop Suite\" time=\"0.001\">"
       "<failure type=\"Failure\">x</failure></testcase><testcase name=\"a\" classname=\"Shop Suite\" "
       "time=\"0.002\"/><testcase name=\"b\" classname=\"Shop Suite\"/><testcase name=\"b\" classname=\"Shop "
       "Suite\"/></testsuite>",
       {timed(Method("a", true, "", {{"FLAKY", "failed 1 time before the last run", {"flaky failure: Failure: x"}}}),
              3),
        Method("b", true), Method("b", true)}},
      // testthat: a test case an expectation.
      {"testthat: parts of one test",
       "<testsuite name=\"my cart\" timestamp=\"t\" hostname=\"h\"><testcase time=\"0.001\" classname=\"my_cart\" "
       "name=\"adds_items\"/><testcase time=\"0.002\" classname=\"my_cart\" name=\"adds_items\"><failure "
       "message=\"m1\">t1</failure></testcase><testcase time=\"0.004\" classname=\"my_cart\" name=\"adds_items\">"
       "<failure message=\"m2\">t2</failure></testcase><testcase classname=\"my_cart\" name=\"skips\"/>"
       "<testcase classname=\"my_cart\" name=\"skips\"><skipped message=\"later\"/></testcase></testsuite>",
       {timed(Method("adds_items", false, "failure: m1\nt1\nfailure: m2\nt2"), 7),
        Method("skips", std::nullopt, "", {{"SKIPPED", "later", {}}})}},
      {"pytest: a teardown's error is a part of its test",
       "<testsuite name=\"pytest\" timestamp=\"t\" hostname=\"h\"><testcase classname=\"tests.test_a\" name=\"t\">"
       "<failure message=\"assert 1\">a</failure></testcase><testcase classname=\"tests.test_a\" name=\"t\"><error "
       "message=\"failed on teardown with &quot;E&quot;\">b</error></testcase><testcase classname=\"tests.test_a\" "
       "name=\"u\"/><testcase classname=\"tests.test_a\" name=\"u\"/></testsuite>",
       {Method("t", false, "failure: assert 1\na\nerror: failed on teardown with \"E\"\nb"), Method("u", true),
        Method("u", true)}},
      // Tests of one name: Criterion's parametrised tests, TestNG's data
      // rows, a ginkgo-shaped suite's passes, a Go name in another suite.
      {"tests of their own",
       "<testsuites><testsuite name=\"price\"><testcase name=\"p\" status=\"FAILED\"><failure/></testcase>"
       "<testcase name=\"p\" status=\"PASSED\"/></testsuite><testsuite name=\"com.example.CartTest\" "
       "timestamp=\"t\" hostname=\"h\"><testcase classname=\"com.example.CartTest\" name=\"q\"><failure/>"
       "</testcase><testcase classname=\"com.example.CartTest\" name=\"q\"/></testsuite></testsuites>",
       {Method("p", false, "failure"), Method("p", true), Method("q", false, "failure"), Method("q", true)}},
      // Only pytest's suites, with timestamp and hostname, hold a test case
      // for a teardown error after it.
      {"a teardown's error outside pytest's suites",
       "<testsuite name=\"t\"><testcase classname=\"a\" name=\"t\"/><testcase classname=\"a\" name=\"t\"><error "
       "message=\"failed on teardown with E\"/></testcase></testsuite>",
       {Method("t", true), Method("t", false, "error: failed on teardown with E")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read(c.xml);
    ASSERT_TRUE(got) << got.error().message();
    std::vector<MethodJSON> methods;
    // Drops the class ids, since these cases are about how many methods there are and what each
    // says.
    for (const auto& [id, method] : got->methods) methods.push_back(method);
    EXPECT_EQ(methods, c.want);
  }
}

// A short line about a failed attempt or a skip is worth little if it repeats the outcome or a
// runner's frame, so the reader looks for the first line that says more. These cases show which
// lines are passed over, when the message is kept as it is, and that the full text remains in the
// details of a skip.
TEST(ReadJUnit, FlakyAndSkippedStepsSayWhatTheirFramingDoesNot) {
  struct Case {
    std::string name;
    bool go;            // in a suite of go test's, whose test cases of one name are attempts
    std::string cases;  // test cases of the suite
    std::vector<LabelJSON> want;
  };
  // Only the middle line holds information; the lines around it are go test's frame and give the
  // test's name and outcome.
  const std::string goRun = "=== RUN   TestA&#xA;    a_test.go:13: first attempt fails&#xA;--- FAIL: TestA (0.00s)";
  // The reason stands between the rule of dashes and the next heading. Both headings and the
  // dashes have to be there to test that the text between them is found.
  const std::string kyuaErr =
      "<system-err>Skipped result details\n----------------------\n\nnot ready here\n\nTest case "
      "metadata\n</system-err>";
  // The same output as a step. It is expected unchanged and complete even in the case where a line
  // of it was also used as the skip reason.
  const LabelJSON kyuaStderr{
      "STDERR", "Skipped result details", {"----------------------", "", "not ready here", "", "Test case metadata"}};
  auto flaky = [](std::string line) { return LabelJSON{"FLAKY", "failed 1 time before the last run", {line}}; };
  // "Failed" and "Failure" merely name the outcome, so a line from the text follows them: "Failed:
  // a_test.go:13: first attempt fails". "expected 1" says enough, and its stack trace is not used.
  // Locations on a line of their own, such as "a.rs:4", are passed over. If a skip holds nothing
  // but frame, its first line is used after all. The report on standard error is searched for a
  // reason only for a skip that gave none, and only if the dashes are there.
  const Case cases[] = {
      {"a go attempt's heading says only the outcome",
       true,
       "<testcase classname=\"a\" name=\"TestA\"><failure message=\"Failed\">" + goRun +
           "</failure></testcase><testcase classname=\"a\" name=\"TestA\"/>",
       {flaky("flaky failure: Failed: a_test.go:13: first attempt fails")}},
      {"an attempt whose text says nothing either",
       true,
       "<testcase classname=\"a\" name=\"TestA\"><failure message=\"Failed\">=== RUN   TestA&#xA;--- FAIL: TestA "
       "(0.00s)</failure></testcase><testcase classname=\"a\" name=\"TestA\"/>",
       {flaky("flaky failure: Failed")}},
      {"a flakyFailure whose message says something",
       false,
       "<testcase classname=\"a\" name=\"t\"><flakyFailure message=\"expected 1\" type=\"AssertionError\">"
       "<stackTrace>at x</stackTrace></flakyFailure></testcase>",
       {flaky("flaky failure: AssertionError: expected 1")}},
      {"a flakyFailure whose message says only the outcome",
       false,
       "<testcase classname=\"a\" name=\"t\"><flakyFailure message=\"Failure\"><stackTrace>a.rs:4\nleft != "
       "right</stackTrace></flakyFailure></testcase>",
       {flaky("flaky failure: Failure: left != right")}},
      {"a go skip: the line after === RUN",
       false,
       "<testcase classname=\"a\" name=\"TestS\"><skipped message=\"=== RUN   TestS&#xA;    a_test.go:57: no "
       "gateway&#xA;--- SKIP: TestS (0.00s)\"/></testcase>",
       {{"SKIPPED",
         "a_test.go:57: no gateway",
         {"=== RUN   TestS", "    a_test.go:57: no gateway", "--- SKIP: TestS (0.00s)"}}}},
      {"a ginkgo skip: the line after its location",
       false,
       "<testcase classname=\"a\" name=\"s\"><skipped>shapes_test.go:57&#xA;not supported&#xA;shapes_test.go:58"
       "</skipped></testcase>",
       {{"SKIPPED", "not supported", {"shapes_test.go:57", "not supported", "shapes_test.go:58"}}}},
      {"a skip whose first line says something",
       false,
       "<testcase classname=\"a\" name=\"s\"><skipped message=\"no gateway\">a_test.go:57</skipped></testcase>",
       {{"SKIPPED", "no gateway", {"a_test.go:57"}}}},
      {"a skip of framing only",
       false,
       "<testcase classname=\"a\" name=\"s\"><skipped message=\"=== RUN   TestS&#xA;--- SKIP: TestS\"/></testcase>",
       {{"SKIPPED", "=== RUN   TestS", {"--- SKIP: TestS"}}}},
      {"kyua: the reason in its report on standard error",
       false,
       "<testcase classname=\"a\" name=\"s\"><skipped/>" + kyuaErr + "</testcase>",
       {{"SKIPPED", "not ready here", {}}, kyuaStderr}},
      {"kyua's report on a skip that gave its reason",
       false,
       "<testcase classname=\"a\" name=\"s\"><skipped message=\"why\"/>" + kyuaErr + "</testcase>",
       {{"SKIPPED", "why", {}}, kyuaStderr}},
      {"kyua's report on a test that passed",
       false,
       "<testcase classname=\"a\" name=\"s\">" + kyuaErr + "</testcase>",
       {kyuaStderr}},
      {"a heading without kyua's rule of dashes",
       false,
       "<testcase classname=\"a\" name=\"s\"><skipped/><system-err>Skipped result details\n\nnot ready"
       "</system-err></testcase>",
       {{"STDERR", "Skipped result details", {"", "not ready"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The property turns the suite into one of go test's, so the failed and the passed test case
    // in those entries merge into one flaky method. Without it they would stay two.
    const std::string suite =
        c.go ? "<testsuite name=\"a\"><properties><property name=\"go.version\" value=\"go1.19\"/></properties>"
             : "<testsuite name=\"a\">";
    auto got = read(suite + c.cases + "</testsuite>");
    ASSERT_TRUE(got) << got.error().message();
    // One method in every case, also where the document has two test cases. It guards the access
    // below and checks the merging.
    ASSERT_EQ(got->methods.size(), 1u);
    EXPECT_EQ(got->methods[0].second.Labels, c.want);
  }
}

// A suite's time can be less than that of a test in it, so the class gets the larger of the two.
// "sample" claims 85 ms but holds a test of 1050 ms and gets 1050; "shop" claims 2000 ms against
// 500 and keeps its own.
TEST(ReadJUnit, AClassTakesNoLessTimeThanItsSlowestMethod) {
  // meson writes its first test's time as the suite's.
  auto got = read(R"(<testsuites><testsuite name="sample" time="0.085">
<testcase classname="sample" name="a" time="0.085"/><testcase classname="sample" name="b" time="1.05"/>
</testsuite><testsuite name="shop" time="2"><testcase classname="shop" name="c" time="0.5"/></testsuite>
<testsuite name="example.com/go" time="0.008"><properties><property name="go.version" value="1"/></properties>
<testcase classname="example.com/go" name="T" time="0.06"><failure/></testcase>
<testcase classname="example.com/go" name="T" time="0.06"/></testsuite></testsuites>)");
  ASSERT_TRUE(got) << got.error().message();
  // In the Go suite the two attempts are one method of 60 + 60 = 120 ms. The comparison uses that
  // sum and not a single attempt, so the claimed 8 ms become 120.
  EXPECT_EQ(got->durations, (std::map<size_t, double>{{0, 1050}, {1, 2000}, {2, 120}}));
}

// What lies outside the root can contain text that looks like its own end, as "<!-->" does: in XML
// the ">" belongs to the comment, which goes on until a real "-->". The result has to be the same
// single test case wherever the reads split these constructs.
TEST(ReadJUnit, CommentsAndDeclarationOutsideTheRootReadAlikeInAnyPieces) {
  struct Case {
    std::string name;
    std::string xml;
    std::vector<size_t> steps;
  };
  // Opens with a false end and is more than twice as long as a read of 256 KiB, so the reader has
  // to remember across reads that it is inside a comment and that the ">" at the start did not
  // close it.
  const std::string longComment = "<!-->" + std::string(600'000, 'y') + "-->";
  // The first document collects the false ends: a ">" in a system literal, "]>" in a comment and
  // in a processing instruction within the DTD, and comments of each kind before and after the
  // root. A quote character inside the DTD's comment must not be taken for the start of a literal
  // either. The long document is read in steps of one full read and of 100,001 bytes.
  const Case cases[] = {
      {"false ends before and after the root",
       "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-->x<!--> <!--->-x-->\n"
       "<!DOCTYPE t SYSTEM 'a>b.dtd' [<!-- ]> ' --><?pi ]> \" ?><!-->]>-->]>\n"
       "<testsuite><testcase name=\"a\"/></testsuite><!-->y-->\n<!--->z-->",
       {1, 2, 3, 5, 7}},
      // Longer than a read of the reader's.
      {"long comment",
       longComment + "<testsuite><testcase name=\"a\"/></testsuite>" + longComment,
       {size_t{256} << 10, 100'001}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> steps = c.steps;
    // Adds the whole document as one piece, which is the plain case the split reads have to agree
    // with.
    steps.push_back(c.xml.size());
    for (const size_t step : steps) {
      SCOPED_TRACE(c.name + ", step " + std::to_string(step));
      testing::TrickleSource in(c.xml, step);
      auto got = readFrom(in);
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_EQ(got->methods.size(), 1u);
      EXPECT_EQ(got->methods[0].second.MethodName, "a");
    }
  }
}

// One byte over the limit is refused, where the test above reads a value of exactly the limit. The
// fault is reported where the value starts and not where the limit was passed, so the place is the
// same for any size of piece.
TEST(ReadJUnit, LongAttributeValuesFailAtTheirStartWhateverThePieces) {
  const std::string value(kLongestAttributeValue + 1, 'v');
  const std::string xml = "<testsuite>\n<testcase  name='t' classname=\"" + value + "\"/></testsuite>";
  // The parser looks for the end of a start tag again in each piece it is
  // given: small pieces of a long value cost it much time.
  for (const size_t step : {xml.size(), size_t{1 << 20} + 1}) {
    SCOPED_TRACE("step " + std::to_string(step));
    testing::TrickleSource in(xml, step);
    auto got = readFrom(in);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "line 2, column 31: an attribute value longer than 16 MiB is not accepted");
  }
}

}  // namespace
}  // namespace ruv::junit
