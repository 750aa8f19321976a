#include "junit/runner_texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/text.h"

namespace ruv::junit {
namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool holdsWhiteSpace(std::string_view s) { return std::any_of(s.begin(), s.end(), isWhiteSpace); }

std::string_view trimmed(std::string_view s) { return base::TrimBytes(s, " \t\n\r"); }

// The extensions of the files that the JavaScript runners, bats, busted and
// doctest name a test case by: "cart.test.js", "cart.bats",
// "cart_check.lua", "cart.cpp"; the JavaScript and TypeScript ones first.
// C's ".c" is left out: it ends Java and Python names as well.
constexpr std::array<std::string_view, 13> kScriptExtensions = {".js",  ".mjs",  ".cjs", ".jsx", ".ts", ".mts", ".cts",
                                                                ".tsx", ".bats", ".lua", ".cpp", ".cc", ".cxx"};
constexpr size_t kJavaScriptExtensions = 8;

// Whether path ends in one of the first count extensions. Every test case
// asks: one look for the last dot, then whole compares.
bool endsInExtension(std::string_view path, size_t count) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = path.substr(dot);
  return std::find(kScriptExtensions.begin(), kScriptExtensions.begin() + count, ext) !=
         kScriptExtensions.begin() + count;
}

}  // namespace

bool NamesScriptFile(std::string_view path) { return endsInExtension(path, kScriptExtensions.size()); }

bool NamesJavaScriptFile(std::string_view path) { return endsInExtension(path, kJavaScriptExtensions); }

namespace {

// classname without the line that busted puts after its file,
// "checks/cart_check.lua:12": each test would be a class of its own.
std::string_view withoutLine(std::string_view classname) {
  const size_t colon = classname.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == classname.size()) return classname;
  if (classname.find_first_not_of("0123456789", colon + 1) != std::string_view::npos) return classname;
  const std::string_view file = classname.substr(0, colon);
  return NamesScriptFile(file) ? file : classname;
}

// The group of an OUnit test, whose classname and name are both its path
// from the suite, labels and indices in turn: "shop:0:cart:1:adds" is test
// "adds" of group "shop:0:cart". Empty for other classnames.
std::string_view ounitGroup(std::string_view classname, std::string_view name, std::string_view suite) {
  if (classname != trimmed(name) || suite.empty() || !classname.starts_with(suite) ||
      !classname.substr(suite.size()).starts_with(':')) {
    return {};
  }
  // The last index: ":" digits ":" with a label after it.
  for (size_t colon = classname.rfind(':'); colon != std::string_view::npos && colon > suite.size();
       colon = classname.rfind(':', colon - 1)) {
    const size_t before = classname.rfind(':', colon - 1);
    if (before == std::string_view::npos || before + 1 == colon || before < suite.size()) continue;
    const std::string_view index = classname.substr(before + 1, colon - before - 1);
    if (index.find_first_not_of("0123456789") == std::string_view::npos) return classname.substr(0, before);
  }
  return {};
}

// A banner's rule: two or more of one of "-" and "=", at the start of s
// when atStart, else at its end. Returns its length, or 0.
size_t ruleLength(std::string_view s, bool atStart) {
  if (s.empty()) return 0;
  const char c = atStart ? s.front() : s.back();
  if (c != '-' && c != '=') return 0;
  const size_t n = atStart ? s.find_first_not_of(c) : s.size() - 1 - s.find_last_not_of(c);
  const size_t length = std::min(n, s.size());
  return length >= 2 ? length : 0;
}

bool isBanner(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
  const size_t head = ruleLength(line, true);
  if (head == 0 || head == line.size()) return false;
  const size_t tail = ruleLength(line, false);
  if (tail == 0 || line[line.size() - 1] != line[0]) return false;
  std::string_view title = line.substr(head, line.size() - head - tail);
  const size_t first = title.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  return title.substr(first).starts_with("Captured ");
}

// suite without the time of the run that xmlrunner puts after its class,
// "tests.test_cart.CartTest-20240131120000".
std::string_view withoutRunTime(std::string_view suite) {
  constexpr size_t kDigits = 14;
  if (suite.size() <= kDigits + 1 || suite[suite.size() - kDigits - 1] != '-') return suite;
  const std::string_view digits = suite.substr(suite.size() - kDigits);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return suite;
  return suite.substr(0, suite.size() - kDigits - 1);
}

// The module an EUnit suite is named after, "module 'cart_tests'", or
// suite itself.
std::string_view eunitModule(std::string_view suite) {
  constexpr std::string_view kPrefix = "module '";
  if (suite.size() <= kPrefix.size() + 1 || !suite.starts_with(kPrefix) || !suite.ends_with('\'')) return suite;
  return suite.substr(kPrefix.size(), suite.size() - kPrefix.size() - 1);
}

// A package "." is the current directory, which names none (deno's
// "./cart_test.ts").
std::string_view currentDirectoryIsNone(std::string_view package) {
  return package == "." ? std::string_view() : package;
}

// The describe path after the browser that karma-junit-reporter puts before
// it, the suite's name (the browser's) with its spaces and dots as "_" and
// a "." after it: "Chrome_Headless_1_0_(Linux_0_0_0).Cart" in suite "Chrome
// Headless 1.0 (Linux 0.0.0)" is "Cart". Empty for other classnames, and
// for suites without a space: a browser's name has one ("Firefox 120.0"),
// and a suite that is its classnames' package ("Sample" of lit's
// "Sample.nested/deeper") is split by the rules below.
std::string_view afterBrowser(std::string_view classname, std::string_view suite) {
  if (suite.find(' ') == std::string_view::npos || classname.size() <= suite.size() + 1 ||
      classname[suite.size()] != '.') {
    return {};
  }
  for (size_t i = 0; i < suite.size(); ++i) {
    const char want = suite[i] == ' ' || suite[i] == '.' ? '_' : suite[i];
    if (classname[i] != want) return {};
  }
  // With a package configured the reporter writes one "." more.
  const size_t path = classname.find_first_not_of('.', suite.size());
  return path == std::string_view::npos ? std::string_view() : classname.substr(path);
}

// Whether classname is a file's path and suite the same with an extension
// after it, a few lower-case letters or digits ("src/calc", "src/calc.js").
bool pathWithoutExtension(std::string_view classname, std::string_view suite) {
  if (classname.find_first_of("/\\") == std::string_view::npos || !suite.starts_with(classname) ||
      suite.size() < classname.size() + 2 || suite.size() > classname.size() + 5 || suite[classname.size()] != '.') {
    return false;
  }
  const std::string_view extension = suite.substr(classname.size() + 1);
  return extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string_view::npos;
}

// Whether the test's name is its classname, a space and its own title:
// the classname is then the path of describe blocks above the test
// (karma-junit-reporter), whose dots are the titles' own.
bool titlesTheTest(std::string_view classname, std::string_view name) {
  return name.size() > classname.size() + 1 && name.starts_with(classname) && name[classname.size()] == ' ';
}

}  // namespace

std::optional<ClassFixture> ClassFixtureOf(std::string_view classname, std::string_view name) {
  classname = trimmed(classname);
  name = trimmed(name);
  // nose 1 cuts the repr of its context suite at the first dot:
  // "<nose.suite" and "ContextSuite context=BrokenSetup>:setup".
  constexpr std::string_view kNoseContext = "ContextSuite context=";
  if (classname == "<nose.suite" && name.starts_with(kNoseContext)) {
    const size_t close = name.rfind(">:");
    if (close == std::string_view::npos || close <= kNoseContext.size() || close + 2 == name.size()) {
      return std::nullopt;
    }
    return ClassFixture{.target = name.substr(kNoseContext.size(), close - kNoseContext.size()),
                        .fixture = name.substr(close + 2)};
  }
  // unittest's stand-in for a failed class or module fixture is described
  // as "setUpClass (module.Class)", and xmlrunner and subunit2junitxml give
  // it no classname.
  if (!classname.empty() || !name.ends_with(')')) return std::nullopt;
  const size_t open = name.find(" (");
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view fixture = name.substr(0, open);
  if (fixture != "setUpClass" && fixture != "tearDownClass" && fixture != "setUpModule" &&
      fixture != "tearDownModule") {
    return std::nullopt;
  }
  const std::string_view target = name.substr(open + 2, name.size() - open - 3);
  if (target.empty() || holdsWhiteSpace(target)) return std::nullopt;
  return ClassFixture{.target = target, .fixture = fixture};
}

std::pair<std::string_view, std::string_view> SplitFixtureTarget(std::string_view target) {
  // A module run as a script is "__main__", which names no package.
  constexpr std::string_view kMain = "__main__.";
  if (target.starts_with(kMain) && target.size() > kMain.size()) target.remove_prefix(kMain.size());
  const size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == target.size()) return {std::string_view(), target};
  return {target.substr(0, dot), target.substr(dot + 1)};
}

bool SuiteIsClass(std::string_view suite, std::string_view className) {
  if (!suite.ends_with(className)) suite = eunitModule(withoutRunTime(suite));
  if (className.empty() || !suite.ends_with(className)) return false;
  if (suite.size() == className.size()) return true;
  const char before = suite[suite.size() - className.size() - 1];
  return before == '.' || before == '/' || before == '\\' || before == ':';
}

std::pair<std::string_view, std::string_view> SplitClassname(std::string_view classname, std::string_view name,
                                                             std::string_view suite, Writer writer) {
  classname = base::TrimBytes(classname, " \t\n\r");
  if (classname.empty()) return {std::string_view(), eunitModule(suite)};
  classname = withoutLine(classname);
  if (writer == Writer::kGoogleTest) return {std::string_view(), classname};
  if (writer == Writer::kNodeTest && classname == "test") {
    if (!suite.empty()) return {std::string_view(), suite};
    if (!name.empty()) return {std::string_view(), name};
  }
  if (writer == Writer::kBoostTest) return {suite, classname};
  if (writer == Writer::kBehave && holdsWhiteSpace(classname)) {
    const size_t dot = classname.rfind('.', classname.find_first_of(" \t\n\r"));
    if (dot != std::string_view::npos) return {classname.substr(0, dot), classname.substr(dot + 1)};
  }
  if (const std::string_view group = ounitGroup(classname, name, suite); !group.empty()) return {{}, group};
  if (const std::string_view path = afterBrowser(classname, suite); !path.empty()) return {suite, path};
  // A path of groups holding white space whose last group is the enclosing
  // suite (tasty: "Shapes.Area.Nested deeper" in suite "Nested deeper") is
  // split before that group, as a path without white space is.
  if (!suite.empty() && classname.size() > suite.size() && classname.ends_with(suite) &&
      classname[classname.size() - suite.size() - 1] == '.' && holdsWhiteSpace(classname)) {
    return {classname.substr(0, classname.size() - suite.size() - 1), suite};
  }
  // eslint names a file's test cases by its path without the extension,
  // the suite by the whole path: the file is the class.
  const bool wholeFile = pathWithoutExtension(classname, suite);
  if (wholeFile) classname = suite;
  if (writer != Writer::kDescribePath && !holdsWhiteSpace(classname) && (wholeFile || classname != name) &&
      !titlesTheTest(classname, name)) {
    if (const size_t slash = classname.rfind('/'); slash != std::string_view::npos) {
      return {currentDirectoryIsNone(classname.substr(0, slash)), classname.substr(slash + 1)};
    }
    if (!NamesScriptFile(classname)) {
      if (const size_t colons = classname.rfind("::"); colons != std::string_view::npos) {
        return {classname.substr(0, colons), classname.substr(colons + 2)};
      }
      if (const size_t dot = classname.rfind('.'); dot != std::string_view::npos) {
        return {classname.substr(0, dot), classname.substr(dot + 1)};
      }
    }
  }
  if (suite == classname) return {std::string_view(), classname};
  if (SuiteIsClass(suite, classname)) {
    // The qualifier of the name compared, so that xmlrunner's run time
    // after it stays out of the package.
    const std::string_view named = suite.ends_with(classname) ? suite : eunitModule(withoutRunTime(suite));
    if (named.size() == classname.size()) return {std::string_view(), classname};
    std::string_view qualifier = named.substr(0, named.size() - classname.size() - 1);
    if (qualifier.ends_with(':')) qualifier.remove_suffix(1);
    return {currentDirectoryIsNone(qualifier), classname};
  }
  return {suite, classname};
}

std::optional<TapTest> TapXunitTest(std::string_view classname, std::string_view name, std::string_view suite) {
  if (!trimmed(classname).empty() || name.size() < 3 || name[0] != '#') return std::nullopt;
  const size_t space = name.find_first_not_of("0123456789", 1);
  if (space == 1 || space == std::string_view::npos || name[space] != ' ') return std::nullopt;
  const std::string_view description = trimmed(name.substr(space + 1));
  if (description.empty()) return std::nullopt;
  TapTest test{.package = {}, .class_name = trimmed(suite), .method = description};
  // --package=PKG comes before the comment with "." and keeps its "# ".
  if (const size_t hash = test.class_name.find(".# ");
      hash != std::string_view::npos && hash > 0 && !holdsWhiteSpace(test.class_name.substr(0, hash))) {
    test.package = test.class_name.substr(0, hash);
    test.class_name = trimmed(test.class_name.substr(hash + 3));
  } else if (constexpr std::string_view kDefault = ".Default"; test.class_name.size() > kDefault.size() &&
                                                               test.class_name.ends_with(kDefault) &&
                                                               !holdsWhiteSpace(test.class_name)) {
    test.package = test.class_name.substr(0, test.class_name.size() - kDefault.size());
    test.class_name = kDefault.substr(1);
  }
  // ava's title: the test file, its directories first, then the test.
  constexpr std::string_view kAvaJoin = " \xE2\x80\xBA ";  // " › "
  if (const size_t join = description.rfind(kAvaJoin);
      join != std::string_view::npos && join > 0 && join + kAvaJoin.size() < description.size()) {
    test.class_name = description.substr(0, join);
    test.method = description.substr(join + kAvaJoin.size());
  }
  if (test.class_name.empty()) test.class_name = description;
  return test;
}

std::optional<LauncherLines> JUnitPlatformLines(std::string_view output) {
  output = trimmed(output);
  constexpr std::string_view kId = "unique-id: ";
  constexpr std::string_view kName = "\ndisplay-name: ";
  if (!output.starts_with(kId)) return std::nullopt;
  const size_t name = output.find('\n');
  if (name == std::string_view::npos || output.substr(name, kName.size()) != kName) return std::nullopt;
  const size_t end = std::min(output.find('\n', name + 1), output.size());
  return LauncherLines{.display_name = trimmed(output.substr(name + kName.size(), end - name - kName.size())),
                       .rest = trimmed(output.substr(end))};
}

std::optional<double> SecondsToMilliseconds(std::string_view seconds) {
  const size_t first = seconds.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return std::nullopt;
  seconds = seconds.substr(first, seconds.find_last_not_of(" \t\n\r") - first + 1);
  // Digits, a point and an exponent only: from_chars would take "inf" and "nan".
  if (seconds.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
  if (ec != std::errc() || end != seconds.data() + seconds.size()) return std::nullopt;
  const double micros = std::round(value * 1e6);
  if (value < 0 || !std::isfinite(micros)) return std::nullopt;
  return micros / 1e3 + 0.0;  // + 0.0 turns "-0" into 0
}

std::string_view WithoutOutputBanners(std::string_view text, std::string& scratch) {
  if (text.find("Captured ") == std::string_view::npos) return text;
  scratch.clear();
  bool dropped = false;
  for (size_t at = 0; at <= text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = text.substr(at, lf - at);
    if (isBanner(line)) {
      dropped = true;
    } else {
      scratch.append(line);
      if (lf < text.size()) scratch.push_back('\n');
    }
    at = lf + 1;
  }
  return dropped ? std::string_view(scratch) : text;
}

}  // namespace ruv::junit
