// How the importer reads what test runners put in their JUnit XML beyond
// the elements themselves: class names, times and output banners.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ruv::junit {

// The package and class of a test case with that classname and name, in a
// suite of that name; white space around the classname is ignored.
// - A classname equal to the name and shaped as OUnit's path of the test
//   from the suite, "shop:0:cart:1:adds", is split before its last index:
//   class "shop:0:cart", in no package.
// - A classname holding white space is a test's title (jest-junit, mocha),
//   and one equal to the test's name names the test itself (CTest): neither
//   is split.
// - Else one holding "/" (a Go package path, a script's path) splits at its
//   last "/".
// - Else one naming a JavaScript or TypeScript file ("cart.test.js",
//   Playwright), a bats, Lua or C++ file ("cart.bats", "cart_check.lua",
//   "cart.cpp") is not split. A line number after such a file
//   ("checks/cart_check.lua:12", busted) is left out first.
// - Else one holding "::" (a Rust test binary) splits at its last "::",
//   and else one holding "." (a Java class, a Python module) at its last ".".
// - Else one that starts with the suite's name in karma-junit-reporter's
//   form, its spaces and dots as "_", then "." (the browser, which is the
//   suite): the rest is the class, in the package named as the suite.
// - A classname that is the suite's name without its extension (eslint:
//   "src/calc" in suite "src/calc.js") stands for the suite's name; one
//   that the test's name starts with, then a space, is a path of describe
//   blocks (karma-junit-reporter) and is not split.
// A split that leaves the package "." (deno's "./cart_test.ts") leaves none.
// A classname not split is the class. Its package is the suite's name,
// except that a suite named like the class has no package, and a suite
// whose qualified name ends in the class ("example.com/shop/price" with
// classname "price") gives the qualifier. An empty classname names the
// suite itself, in no package; EUnit's suite "module 'cart_tests'" names
// the module "cart_tests".
//
// Two runners are told apart by the reader, as their classnames follow
// rules of their own:
// - googletest names each test case by its test suite, "CartTest",
//   "Prices/PriceTest" (a parametrised suite's instantiation) or
//   "QueueTest/0" (a typed suite's instance): the whole is the class, in no
//   package, as googletest prints and filters it.
// - Node's test runner writes "test" for every test case: the class is the
//   enclosing describe block's suite, in no package (the reader names a
//   nested block by its path, "Cart > checkout"), and a test outside any
//   block is a class of its own, named as the test.
// - Boost.Test names each test case by its suite's path under the module,
//   "cart" or "price.positive" (a data test case of suite "price"): the
//   whole is the class, in the package named as the module, the suite.
// - behave names a scenario by its feature file's path in dots and the
//   feature's name, "shop.cart.Shopping cart": the feature is the class, in
//   the package of its file, split at the last "." before the white space
//   (a classname without white space follows the usual rules).
// - mocha's xunit reporter names a test case by its describe blocks, and
//   gives it the JavaScript file it is in: the classname is not split
//   (kDescribePath), whatever dots the titles hold.
enum class Writer { kAny, kGoogleTest, kNodeTest, kBoostTest, kBehave, kDescribePath };
std::pair<std::string_view, std::string_view> SplitClassname(std::string_view classname, std::string_view name,
                                                             std::string_view suite, Writer writer = Writer::kAny);

// A failed class or module fixture written as a test case: the dotted name
// of what it set up or tore down and the fixture's name. unittest's, with
// no classname (xmlrunner, subunit2junitxml): "setUpClass
// (sample.test_calc.BrokenSetupTest)", also tearDownClass, setUpModule and
// tearDownModule. nose 1's, which cuts the repr of its context suite at the
// first dot: classname "<nose.suite", name "ContextSuite
// context=BrokenSetup>:setup". Nothing for other test cases.
struct ClassFixture {
  std::string_view target;   // "sample.test_calc.BrokenSetupTest", "BrokenSetup"
  std::string_view fixture;  // "setUpClass", "setup"
};
std::optional<ClassFixture> ClassFixtureOf(std::string_view classname, std::string_view name);

// The package and class of a fixture's target: split at its last ".", a
// module run as a script ("__main__.CartTest") in no package.
std::pair<std::string_view, std::string_view> SplitFixtureTarget(std::string_view target);

// A test case as tap-xunit writes it, without a classname: "#3 division
// result is wrong", the TAP number and the description, in a suite named
// by the TAP comment before it (tape's test, "calculator adds"; "Default"
// before any), "PKG.# calculator adds" and "PKG.Default" with
// --package=PKG. The number changes when the tests before it do, so the
// method is the description alone; ava's "calc › adds" (its file, then
// the test's title; "sub › calc › adds" for test/sub/calc.js) is the test
// "adds" of class "calc", and tape's the assertion of the class its suite
// names. Nothing for other test cases.
struct TapTest {
  std::string_view package;
  std::string_view class_name;
  std::string_view method;
};
std::optional<TapTest> TapXunitTest(std::string_view classname, std::string_view name, std::string_view suite);

// The lines the JUnit 5 console launcher writes first in every test case's
// and suite's standard output, "unique-id: [engine:junit-jupiter]/..." and
// "display-name: 2 + 2 = 5": the display name and the output after them
// (the test's own, where captured). Nothing for other output.
struct LauncherLines {
  std::string_view display_name;
  std::string_view rest;
};
std::optional<LauncherLines> JUnitPlatformLines(std::string_view output);

// Whether a path names a JavaScript or TypeScript file ("cart.test.js"), a
// bats, Lua or C++ file ("cart.bats", "cart_check.lua", "cart.cpp").
bool NamesScriptFile(std::string_view path);
// Whether a path names a JavaScript or TypeScript file.
bool NamesJavaScriptFile(std::string_view path);

// Whether a suite of that name is the class of that name itself, so that
// the suite's time is the class's own: the names are equal, or the suite's
// name is a qualified name that ends in the class's after a ".", "/", "\"
// or ":" (Surefire, Go, PHPUnit, cargo-nextest). A suite name ending in
// "-" and fourteen digits (the time of the run, as Python's xmlrunner
// appends it) is compared without them, and EUnit's "module 'NAME'" as
// NAME.
bool SuiteIsClass(std::string_view suite, std::string_view className);

// A JUnit time in seconds as milliseconds, kept to the microsecond
// ("1.234567" gives 1234.567); white space around it is ignored. Nothing
// for what is not a finite, non-negative decimal number.
std::optional<double> SecondsToMilliseconds(std::string_view seconds);

// text without the banner lines runners write above captured output, such
// as pytest's "----- Captured Log -----" or "----- Captured stdout call
// -----": lines of two or more "-" or "=", a title starting with
// "Captured ", and the same again. Returns text itself when it holds none,
// or else the rest, made in scratch.
std::string_view WithoutOutputBanners(std::string_view text, std::string& scratch);

}  // namespace ruv::junit
