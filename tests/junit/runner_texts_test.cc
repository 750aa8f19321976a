/*
 * Checks the functions that turn the texts test runners write into their result files into
 * packages, classes, methods, times and output. Apart from the plain checks of SuiteIsClass, a
 * test lists rows of input and wanted result, and its loop names the row with SCOPED_TRACE, calls
 * the function and compares. Where a function may refuse its input, the rows say so too, and the
 * refusal is compared before the contents are read. The target found by ClassFixtureOf goes on
 * into SplitFixtureTarget, so that test covers the two as a chain. The tests share no state and no
 * row depends on an earlier one, so rows can be added or moved freely.
 */
#include "junit/runner_texts.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ruv::junit {
namespace {

// The same classname can split differently depending on the test's name, the suite and the writer,
// so a row gives all four. "auth.test.ts" in suite "e2e" takes "e2e" as its package, but in a
// suite of its own name it has none. A change to one splitting rule can therefore break rows that
// seem to belong to another runner.
TEST(SplitClassname, EachRunnersClassnameGivesItsPackageAndClass) {
  struct Case {
    // Only a label for failure messages; the function under test does not get it.
    std::string rule;
    std::string classname;
    std::string name;
    std::string suite;
    // Empty means that no package may be reported, which is a result of its own and is compared
    // like the others.
    std::string wantPackage;
    std::string wantClass;
    // Last and with a default, so that rows may leave it out. Those rows check what is concluded
    // from the texts alone; a row names a writer where the texts would be read differently without
    // it.
    Writer writer = Writer::kAny;
  };
  // Several rows come in pairs that fix the edge of a rule. "checks/cart_check.lua:12" loses its
  // line number because a script file stands before it, while "shop.Cart:12" keeps it and splits
  // at the dot into "shop" and "Cart:12". Likewise "shop:0:cart:1:mismatch café" under suite
  // "shop" drops its last index and label and leaves the class "shop:0:cart", but "cart:0:adds"
  // under "shop" stays whole. When changing a rule, keep both sides of its pair.
  const Case cases[] = {
      {"java class at its last dot", "com.example.CartTest", "addsItem", "com.example.CartTest", "com.example",
       "CartTest"},
      {"python class", "tests.test_cart.TestCart", "test_add", "pytest", "tests.test_cart", "TestCart"},
      {"python module functions", "tests.test_cart", "test_add", "pytest", "tests", "test_cart"},
      {"go package path at its last slash", "example.com/shop/cart", "TestAdd", "example.com/shop/cart",
       "example.com/shop", "cart"},
      {"go short classname takes the suite's qualifier", "price", "TestRound", "example.com/shop/internal/price",
       "example.com/shop/internal", "price"},
      {"script path at its last slash", "src/__tests__/cart.test.js", "Cart adds", "Cart", "src/__tests__",
       "cart.test.js"},
      {"script file without a directory is not split", "auth.test.ts", "logs in", "e2e", "e2e", "auth.test.ts"},
      {"script file named like its suite", "auth.test.ts", "logs in", "auth.test.ts", "", "auth.test.ts"},
      {"title with white space is not split", "utils.format pads", "utils.format pads", "utils.format", "utils.format",
       "utils.format pads"},
      {"white space around is ignored", " top-level test", " rounds", "undefined", "undefined", "top-level test"},
      {"classname equal to the name is the test's own", "cart.add", "cart.add", "(empty)", "(empty)", "cart.add"},
      {"rust binary at its last double colon", "nextest-tests::basic", "test_cwd", "nextest-tests::basic",
       "nextest-tests", "basic"},
      {"plain name takes the suite as package", "cart_add", "cart_add_test", "Linux-c++", "Linux-c++", "cart_add"},
      {"plain name equal to the suite has no package", "cart_t", "1 - adds", "cart_t", "", "cart_t"},
      {"empty classname names the suite", "", "testQuote", "NoPackageTest", "", "NoPackageTest"},
      {"empty classname in an eunit suite names its module", "", "cart_tests:4 adds_test", "module 'cart_tests'", "",
       "cart_tests"},
      {"a quote alone is no eunit module", "", "t", "module '", "", "module '"},
      {"php class in dots", "PHPUnit.TestFixture.Basic.StatusTest", "testSuccess",
       "PHPUnit\\TestFixture\\Basic\\StatusTest", "PHPUnit.TestFixture.Basic", "StatusTest"},
      {"googletest typed suite instance is not split", "QueueTest/0", "Empty", "QueueTest/0", "", "QueueTest/0",
       Writer::kGoogleTest},
      {"googletest instantiated suite is not split", "Prices/PriceTest", "Positive/1", "Prices/PriceTest", "",
       "Prices/PriceTest", Writer::kGoogleTest},
      {"googletest dotted suite is not split", "shop.CartTest", "Adds", "shop.CartTest", "", "shop.CartTest",
       Writer::kGoogleTest},
      {"node's constant classname names the describe block", "test", "adds", "Cart", "", "Cart", Writer::kNodeTest},
      {"node's top-level test is a class of its own", "test", "adds", "", "", "adds", Writer::kNodeTest},
      {"node's nameless top-level test keeps its classname", "test", "", "", "", "test", Writer::kNodeTest},
      {"node's nested describe block is named by its path", "test", "works", "Cart > checkout", "", "Cart > checkout",
       Writer::kNodeTest},
      {"boost suite path is the class in its module", "price.positive", "_1", "shop", "shop", "price.positive",
       Writer::kBoostTest},
      {"boost suite of the module", "cart", "adds_item", "shop", "shop", "cart", Writer::kBoostTest},
      {"boost test case of the module itself names the module", "", "top_level", "shop", "", "shop",
       Writer::kBoostTest},
      {"busted file and line is the file", "checks/cart_check.lua:12", "Cart adds", "Run 1 of 1", "checks",
       "cart_check.lua"},
      {"busted file without a directory", "cart_check.lua:3", "Cart adds", "cart_check.lua", "", "cart_check.lua"},
      {"a line after no script file is kept", "shop.Cart:12", "t", "s", "shop", "Cart:12"},
      {"a colon without a line is kept", "shop.lua:", "t", "s", "shop", "lua:"},
      {"behave feature in its file", "cart.Shopping cart", "adds", "cart.Shopping cart", "cart", "Shopping cart",
       Writer::kBehave},
      {"behave feature in a directory, a dot in its name", "shop.cart.Cart v1.2 prices", "adds",
       "shop.cart.Cart v1.2 prices", "shop.cart", "Cart v1.2 prices", Writer::kBehave},
      {"behave status on a go path", "example.com/shop/cart", "TestAdd", "s", "example.com/shop", "cart",
       Writer::kBehave},
      {"behave feature named in one word", "shop.cart.Cart", "adds", "shop.cart.Cart", "shop.cart", "Cart",
       Writer::kBehave},
      {"doctest source file is not split", "cart.cpp", "adds", "./cart", "./cart", "cart.cpp"},
      {"doctest source file in a directory", "tests/cart.cc", "adds", "./cart", "tests", "cart.cc"},
      {"ounit path names its group", "shop:0:cart:1:mismatch café", "shop:0:cart:1:mismatch café", "shop", "",
       "shop:0:cart"},
      {"ounit test of the suite itself", "shop:3:rounds", "shop:3:rounds", "shop", "", "shop"},
      {"ounit label holding an index is taken for a group", "shop:1:price:0:a:1:b", "shop:1:price:0:a:1:b", "shop", "",
       "shop:1:price:0:a"},
      {"ounit-like path under another suite", "cart:0:adds", "cart:0:adds", "shop", "shop", "cart:0:adds"},
      {"ounit-like path that is not the name", "shop:0:adds", "adds", "shop", "shop", "shop:0:adds"},
      {"bats file is not split", "cart.bats", "adds an item", "cart.bats", "", "cart.bats"},
      {"bats file in a directory", "shop/cart.bats", "adds an item", "shop/cart.bats", "shop", "cart.bats"},
      {"node's other classnames follow the usual rules", "shop.Cart", "adds", "Cart", "shop", "Cart",
       Writer::kNodeTest},
      {"a module named test elsewhere keeps its suite", "test", "test_add", "pytest", "pytest", "test"},
      {"xmlrunner's class with the run time has no package", "CartTest", "test_add", "CartTest-20261218070904", "",
       "CartTest"},
      {"xmlrunner's qualified suite with the run time", "CartTest", "test_add",
       "tests.test_cart.CartTest-20261218070904", "tests.test_cart", "CartTest"},
      {"the current directory is no package", "./cart_test.ts", "adds", "./cart_test.ts", "", "cart_test.ts"},
      {"a directory below the current one is", "./src/cart_test.ts", "adds", "./src/cart_test.ts", "./src",
       "cart_test.ts"},
      {"a file of the current directory named short", "cart", "adds", "./cart", "", "cart"},
      {"karma's browser before the describe path", "Chrome_Headless_1_0_(Linux_0_0_0).Cart checkout",
       "Cart checkout works", "Chrome Headless 1.0 (Linux 0.0.0)", "Chrome Headless 1.0 (Linux 0.0.0)",
       "Cart checkout"},
      {"karma's browser and a configured package", "Firefox_120_0_(Linux).shop.cart", "shop.cart adds",
       "Firefox 120.0 (Linux)", "Firefox 120.0 (Linux)", "shop.cart"},
      {"karma's browser before one describe block", "Firefox_1.x", "t", "Firefox 1", "Firefox 1", "x"},
      {"another browser's name is split as usual", "Chrome_2.Cart", "t", "Chrome 1", "Chrome_2", "Cart"},
      {"a suite without a space is no browser", "Sample.nested.deeper", "t", "Sample", "Sample.nested", "deeper"},
      {"a describe path that starts the test's name keeps its dots", "dotted.name.suite", "dotted.name.suite has.dots",
       "Chrome 1.0", "Chrome 1.0", "dotted.name.suite"},
      {"a name that merely starts with the classname is split", "shop.Cart", "shop.Cartesian", "s", "shop", "Cart"},
      {"mocha's describe path keeps its dots", "dotted.name.suite", "has.dots", "Mocha Tests", "Mocha Tests",
       "dotted.name.suite", Writer::kDescribePath},
      {"eslint's path without extension is the file", "/ci/src/calc", "org.eslint.eqeqeq", "/ci/src/calc.js", "/ci/src",
       "calc.js"},
      {"eslint's file without problems", "src/clean", "src/clean.js", "src/clean.js", "src", "clean.js"},
      {"a longer tail is no extension", "src/calc", "t", "src/calc.module", "src", "calc"},
      {"a qualified suite is no file", "tests.test_cart", "t", "tests.test_cart.CartTest", "tests", "test_cart"},
      {"tasty group path ending in its suite", "Shapes.Area.Nested deeper", "inside", "Nested deeper", "Shapes.Area",
       "Nested deeper"},
      {"group path with white space before its suite", "Shape tests.Area", "t", "Area", "Shape tests", "Area"},
      {"a title ending in its suite without a dot is not split", "adds to Cart", "adds to Cart", "Cart", "Cart",
       "adds to Cart"},
      {"libtest's module, its suite left out", "tests", "area_wrong", "", "", "tests"},
      {"libtest's nested module at its last ::", "tests::nested::deeper", "inside", "", "tests::nested", "deeper"},
  };
  for (const Case& c : cases) {
    // Adds the row's label to a failure raised before the end of this pass of the loop; without it
    // a message would show the two strings but not the row.
    SCOPED_TRACE(c.rule);
    // The result is taken apart by position, package first and class second. The three texts go in
    // as classname, name, suite, which is also the order of the fields in a row.
    const auto [package, className] = SplitClassname(c.classname, c.name, c.suite, c.writer);
    // EXPECT rather than ASSERT, so a wrong package still lets the class and the remaining rows be
    // checked.
    EXPECT_EQ(package, c.wantPackage);
    EXPECT_EQ(className, c.wantClass);
  }
}

// Two spellings are recognised: a blank classname with a name such as "setUpClass (target)", and
// the classname "<nose.suite" with "ContextSuite context=target>:phase". A classname that names a
// class, another method before the parentheses, or an empty target or phase gives no fixture.
TEST(ClassFixtureOf, UnittestAndNoseFixtureErrorsNameTheirClass) {
  struct Case {
    std::string rule;
    std::string classname;
    std::string name;
    // When false, the four wanted texts below are left empty and are not compared.
    bool found;
    // The text as the runner wrote it, before any splitting, so "__main__." is still in front here
    // and is gone only from wantPackage.
    std::string wantTarget;
    std::string wantFixture;
    std::string wantPackage;
    std::string wantClass;
  };
  // The "__main__" row shows the two stages: ClassFixtureOf gives the target
  // "__main__.BrokenSetupTest" unchanged, then SplitFixtureTarget drops the module and gives an
  // empty package with the class "BrokenSetupTest". For a module fixture the module takes the
  // place of the class, so "sample.test_calc" becomes "sample" and "test_calc".
  const Case cases[] = {
      {"unittest class fixture", "", "setUpClass (sample.test_calc.BrokenSetupTest)", true,
       "sample.test_calc.BrokenSetupTest", "setUpClass", "sample.test_calc", "BrokenSetupTest"},
      {"a module run as a script names no package", "", "setUpClass (__main__.BrokenSetupTest)", true,
       "__main__.BrokenSetupTest", "setUpClass", "", "BrokenSetupTest"},
      {"class tear-down", " ", "tearDownClass (shop.CartTest)", true, "shop.CartTest", "tearDownClass", "shop",
       "CartTest"},
      {"module fixture names the module", "", "setUpModule (sample.test_calc)", true, "sample.test_calc", "setUpModule",
       "sample", "test_calc"},
      {"nose context suite of a class", "<nose.suite", "ContextSuite context=BrokenSetup>:setup", true, "BrokenSetup",
       "setup", "", "BrokenSetup"},
      {"nose context suite of a module", "<nose.suite", "ContextSuite context=sample.test_calc>:teardown", true,
       "sample.test_calc", "teardown", "sample", "test_calc"},
      {"a test with a classname is itself", "shop.CartTest", "setUpClass (shop.CartTest)", false, "", "", "", ""},
      {"another method's description", "", "test_add (shop.CartTest)", false, "", "", "", ""},
      {"nothing in the parentheses", "", "setUpClass ()", false, "", "", "", ""},
      {"nose without a phase", "<nose.suite", "ContextSuite context=BrokenSetup>:", false, "", "", "", ""},
      {"nose without a context", "<nose.suite", "ContextSuite context=>:setup", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto fixture = ClassFixtureOf(c.classname, c.name);
    // Must come before the skip below: a fixture that was wanted but not found would otherwise be
    // passed over silently. ASSERT leaves the whole test, so the rows after a mismatch here are
    // not run.
    ASSERT_EQ(fixture.has_value(), c.found);
    // Ends the rows that rightly found nothing; the lines below read through the optional and need
    // a value in it.
    if (!fixture) continue;
    EXPECT_EQ(fixture->target, c.wantTarget);
    EXPECT_EQ(fixture->fixture, c.wantFixture);
    // Splits what the call above returned, not c.wantTarget, so the pair is checked as it is used
    // together.
    const auto [package, className] = SplitFixtureTarget(fixture->target);
    EXPECT_EQ(package, c.wantPackage);
    EXPECT_EQ(className, c.wantClass);
  }
}

TEST(TapXunitTest, TheDescriptionWithoutItsNumberInTheClassItsRunnerNames) {
  struct Case {
    std::string rule;
    std::string classname;
    std::string name;
    std::string suite;
    bool found;
    std::string wantPackage;
    std::string wantClass;
    std::string wantMethod;
  };
  const Case cases[] = {
      {"tape's assertion in its test's suite", "", "#3 division result is wrong", "calculator compares values", true,
       "", "calculator compares values", "division result is wrong"},
      {"before any comment", "", "#12 works", "Default", true, "", "Default", "works"},
      {"--package before the comment", "", "#1 one plus two", "My.Pkg.# calculator adds", true, "My.Pkg",
       "calculator adds", "one plus two"},
      {"--package before the default suite", "", "#1 works", "My.Pkg.Default", true, "My.Pkg", "Default", "works"},
      {"a suite name with a dot and white space is whole", "", "#2 t", "v1.Default stays", true, "", "v1.Default stays",
       "t"},
      {"ava's file and title", "", "#4 calc \u203a compares values", "hello from t.log", true, "", "calc",
       "compares values"},
      {"ava's file in a directory", "", "#7 sub \u203a calc \u203a adds", "Default", true, "", "sub \u203a calc",
       "adds"},
      {"ava with --package", "", "#7 calc \u203a adds", "My.Pkg.Default", true, "My.Pkg", "calc", "adds"},
      {"a test case with a classname is another runner's", "CartTest", "#1 adds", "CartTest", false, "", "", ""},
      {"no number", "", "# adds", "Default", false, "", "", ""},
      {"no space after the number", "", "#1adds", "Default", false, "", "", ""},
      {"only a number", "", "#1 ", "Default", false, "", "", ""},
      {"TAP::Formatter::JUnit's numbers", "", "1 - adds an item", "cart_t", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto test = TapXunitTest(c.classname, c.name, c.suite);
    // Compared first so that a wrongly refused name fails here instead of being skipped by the
    // next line.
    ASSERT_EQ(test.has_value(), c.found);
    if (!test) continue;
    EXPECT_EQ(test->package, c.wantPackage);
    EXPECT_EQ(test->class_name, c.wantClass);
    EXPECT_EQ(test->method, c.wantMethod);
  }
}

// The two lines count only at the start of the output, after at most a line break as in the first
// row, and only together. What follows them is the test's own output and must not be lost.
TEST(JUnitPlatformLines, TheDisplayNameAndTheOutputAfterIt) {
  struct Case {
    std::string rule;
    std::string output;
    bool found;
    std::string wantName;
    // The output after the two lines, without its final line break: "hello\nworld\n" comes back as
    // "hello\nworld". Empty if nothing follows.
    std::string wantRest;
  };
  // The last row holds both lines, but "hello" stands before them, so they are taken for something
  // the test printed itself.
  const Case cases[] = {
      {"the launcher's lines alone", "\nunique-id: [engine:junit-jupiter]/[method:add()]\ndisplay-name: 2 + 2 = 5\n",
       true, "2 + 2 = 5", ""},
      {"the suite's", "unique-id: [engine:junit-jupiter]\ndisplay-name: JUnit Jupiter", true, "JUnit Jupiter", ""},
      {"output after them", "unique-id: [engine:x]\ndisplay-name: gr\u00f6\u00dfe\nhello\nworld\n", true,
       "gr\u00f6\u00dfe", "hello\nworld"},
      {"a test's own output", "hello on stdout", false, "", ""},
      {"a unique id without a display name", "unique-id: [engine:x]\nhello", false, "", ""},
      {"a display name later in the output", "hello\nunique-id: a\ndisplay-name: b", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto lines = JUnitPlatformLines(c.output);
    ASSERT_EQ(lines.has_value(), c.found);
    if (!lines) continue;
    EXPECT_EQ(lines->display_name, c.wantName);
    EXPECT_EQ(lines->rest, c.wantRest);
  }
}

// The class must be the whole suite name or stand at its end right after a separator: a dot, a
// slash, a backslash or a double colon. An eunit suite counts by the module between its quotes.
TEST(SuiteIsClass, NamesEqualOrQualifiedByASeparator) {
  EXPECT_TRUE(SuiteIsClass("com.example.CartTest", "CartTest"));
  EXPECT_TRUE(SuiteIsClass("example.com/shop/cart", "cart"));
  EXPECT_TRUE(SuiteIsClass("App\\Tests\\CartTest", "CartTest"));
  EXPECT_TRUE(SuiteIsClass("crate::basic", "basic"));
  EXPECT_TRUE(SuiteIsClass("cart_t", "cart_t"));
  EXPECT_FALSE(SuiteIsClass("pytest", "TestCart"));
  // "CartTest" is the end of this suite, but the letter before it is "y", no separator, so
  // comparing the endings alone would be wrong.
  EXPECT_FALSE(SuiteIsClass("com.example.MyCartTest", "CartTest"));
  // An empty text is the end of every string, so it has to be refused explicitly.
  EXPECT_FALSE(SuiteIsClass("anything", ""));
  EXPECT_TRUE(SuiteIsClass("module 'cart_tests'", "cart_tests"));
  // Without the closing quote the text is not taken as an eunit module.
  EXPECT_FALSE(SuiteIsClass("module 'cart_tests", "cart_tests"));
  // xmlrunner's suites carry the time of the run.
  EXPECT_TRUE(SuiteIsClass("tests.test_cart.CartTest-20240131120000", "CartTest"));
  EXPECT_TRUE(SuiteIsClass("CartTest-20240131120000", "CartTest"));
  // A run time is a hyphen and exactly 14 digits; here there are 13, so the tail stays part of the
  // name and the class no longer ends it.
  EXPECT_FALSE(SuiteIsClass("tests.test_cart.CartTest-2024013112000", "CartTest"));
  EXPECT_FALSE(SuiteIsClass("tests.test_cart.CartTest_20240131120000", "CartTest"));
  // The tail has the right length of 14 characters, but the last is a letter, so counting
  // characters is not enough.
  EXPECT_FALSE(SuiteIsClass("tests.test_cart.CartTest-2024013112000x", "CartTest"));
}

// Times are rounded to whole microseconds and returned in milliseconds. White space around the
// number is allowed, but the rest must be a number to its end, which refuses "1.5s" and "1,5".
// Negative, non-finite and overflowing values are refused too.
TEST(SecondsToMilliseconds, KeepsMicrosecondsAndRefusesWhatIsNoTime) {
  struct Case {
    std::string seconds;
    // nullopt stands for no usable time, which is different from a test that took 0 ms.
    std::optional<double> want;
  };
  // "1.2345675" is 1234567.5 microseconds, rounded to 1234568 and so 1234.568 ms; "1.2345674"
  // rounds down to 1234.567. Rounding also removes noise: "0.028999999999999998" becomes exactly
  // 29. "1e303" would be 1e309 microseconds, beyond the largest double of about 1.8e308. "-0" is
  // accepted because it is not below zero.
  const Case cases[] = {
      {"1.234567", 1234.567},
      {"0.012", 12},
      {"0", 0},
      {"0.000", 0},
      {"-0", 0},
      {"2", 2000},
      {" 0.5\n", 500},
      {"1.2345674", 1234.567},  // below a microsecond, rounded
      {"1.2345675", 1234.568},
      {"9.08374786376953e-05", 0.091},  // prove --timer
      {"1E-07", 0},                     // .NET
      {"0.028999999999999998", 29},
      {"-1", std::nullopt},
      {"-0.001", std::nullopt},
      {"NaN", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1e999", std::nullopt},
      {"1e303", std::nullopt},  // finite in seconds, not in microseconds
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {"1.5s", std::nullopt},
      {"0x10", std::nullopt},
      {"+1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Compares the doubles exactly, without a tolerance, so the last step of the conversion
    // matters: 1234567 / 1000 gives the double nearest to 1234.567, while multiplying by 0.001 may
    // miss it by a bit. Negative zero equals 0 here, so the sign of the "-0" result is not
    // checked.
    EXPECT_EQ(SecondsToMilliseconds(c.seconds), c.want);
  }
}

// A banner is a whole line with "Captured" between runs of one and the same rule character, "-" or
// "=". It is removed together with its own line break and nothing more.
TEST(WithoutOutputBanners, DropsCapturedBannersAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string want;
  };
  // 33 dashes on both sides of a 14-character title make a line of 80.
  const std::string log = std::string(33, '-') + " Captured Log " + std::string(33, '-');
  const std::string out = std::string(33, '-') + " Captured Out " + std::string(33, '-');
  // In the first row each banner takes one of the two line breaks after it, so one is left from
  // each and the result is "\n\n", not empty. "-- Captured x ==" stays because its two ends
  // differ, while "--Captured x--" shows that spaces around the title are not required.
  const Case cases[] = {
      {log + "\n\n" + out + "\n\n", "\n\n"},
      {log + "\nWARNING  shop:cart.py:68 twice\n" + out + "\nprinted\n", "WARNING  shop:cart.py:68 twice\nprinted\n"},
      {"===== Captured stdout call =====\nhello", "hello"},
      {"plain output\n---- not a banner ----\n", "plain output\n---- not a banner ----\n"},
      {"Captured nothing\n-- Captured x ==\n", "Captured nothing\n-- Captured x ==\n"},
      {"--Captured x--\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // New for each row, so no text from an earlier row can reach the result, and declared outside
    // the call so that it outlives the comparison.
    std::string scratch;
    EXPECT_EQ(WithoutOutputBanners(c.text, scratch), c.want);
  }
}

}  // namespace
}  // namespace ruv::junit
