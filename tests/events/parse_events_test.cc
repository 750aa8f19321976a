/*
 * Feeds ParseEvents small event logs written to a temporary directory and compares the record it
 * returns, or the error, with expectations built by hand. Most tests hand the log text to the
 * fixture, which writes it out, parses it and passes back the whole record or just the method
 * names. The tests that look at errors, open descriptors or file names call ParseEvents
 * themselves, because they need the path or the failed result. Expected methods start from plain
 * defaults and are then given another display name where the log or the numbering calls for one.
 */
#include "reference/parse_events.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::report {

// Readable failure output for the records compared below.
void PrintTo(const LabelJSON& label, std::ostream* os) {
  *os << label.Type << " " << ::testing::PrintToString(label.Text);
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of MethodJSON. Success has three states, and an unset one prints as none. The steps print
// through the overload above, which leaves out the third member of a label, so two steps differing
// only there look alike in the output.
void PrintTo(const MethodJSON& m, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(m.MethodName) << " shown " << ::testing::PrintToString(m.DisplayName)
      << " success " << (m.Success ? (*m.Success ? "true" : "false") : "none") << " error "
      << ::testing::PrintToString(m.ExceptionText) << " steps " << ::testing::PrintToString(m.Labels) << "}";
}

}  // namespace ruv::report

namespace ruv::events {
namespace {

using report::LabelJSON;
using report::MethodJSON;
using report::PerClassJSON;
using Methods = std::optional<std::vector<MethodJSON>>;
using SetupMap = std::map<std::string, std::string>;

// A fresh directory for each test, removed afterwards.
class EventsTest : public ::testing::Test {
 protected:
  // Writes content to the file name inside the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    testing::WritePath(path, content);
    return path;
  }

  // Parses content written as T.events; fails the test on an error.
  PerClassJSON parse(const std::string& content) const {
    auto record = ParseEvents(write("T.events", content));
    // The message is streamed only when the check fails, so error() is not called on a good
    // record. The check does not stop the test: the caller then goes on with an empty record and
    // may report further mismatches.
    EXPECT_TRUE(record.has_value()) << record.error().message();
    return record.value_or(PerClassJSON{});
  }

  // The names of the parsed methods, in order.
  std::vector<std::string> methodNames(const std::string& content) const {
    std::vector<std::string> names;
    // value_or returns the vector by value, so the loop keeps it alive by itself and does not
    // depend on the temporary record it came from. A log without methods gives an empty list here,
    // the same as an unset one.
    for (const MethodJSON& m : parse(content).Methods.value_or(std::vector<MethodJSON>{}))
      names.push_back(m.MethodName);
    return names;
  }

  // Must stay declared before dir_: members are initialized in declaration order, and dir_ reads
  // the path from this one.
  testing::TempDir tmp_;
  const std::string dir_ = tmp_.path().string();
};

// The defaults describe a bare METHOD line: the display name equals the name, there are no steps,
// and success is unset because neither PASSED nor FAILED followed.
MethodJSON method(std::string name, std::optional<bool> success = std::nullopt, std::vector<LabelJSON> labels = {},
                  std::string error = "") {
  MethodJSON m;
  // Copied here and moved in the next line. Swapping the two would leave MethodName with a
  // moved-from string.
  m.MethodName = name;
  m.DisplayName = std::move(name);
  m.Success = success;
  m.ExceptionText = std::move(error);
  m.Labels = std::move(labels);
  return m;
}

// Needed in two situations: a METHOD line with a third part, and a repeated name, where the method
// name gets a number but the display name does not, as in "login_ok (2)" shown as "login_ok".
MethodJSON shown(MethodJSON m, std::string display) {
  m.DisplayName = std::move(display);
  return m;
}

TEST_F(EventsTest, WorkedExample) {
  const std::string path = write("LoginTests.events",
                                 "SETUP|browser|firefox\n"
                                 "METHOD|login_ok|User can log in\n"
                                 "GIVEN|a registered user\n"
                                 "WHEN|the user logs in\n"
                                 "THEN|the dashboard is shown\n"
                                 "PASSED|\n"
                                 "METHOD|login_bad|Wrong password is rejected\n"
                                 "GIVEN|a registered user\n"
                                 "STDERR|warning: slow response\n"
                                 "FAILED|expected an error banner\n"
                                 "STDERR|at step 3\n"
                                 "METHOD|login_ok\n"
                                 "SKIPPED|\n");
  PerClassJSON want;
  want.PackageName = "shell-tests";
  want.ClassName = "LoginTests";
  want.DisplayName = "LoginTests";
  want.SetupData = {{"browser", "firefox"}};
  // The second login_ok is numbered although the first had a display text of its own, and SKIPPED
  // leaves its success unset. For login_bad, the stderr lines before and after the failure are
  // joined with the failure text by line feeds, in log order.
  want.Methods = std::vector{
      shown(method("login_ok", true,
                   {{"GIVEN", "a registered user", {}},
                    {"WHEN", "the user logs in", {}},
                    {"THEN", "the dashboard is shown", {}}}),
            "User can log in"),
      shown(method("login_bad", false, {{"GIVEN", "a registered user", {}}},
                   "warning: slow response\nexpected an error banner\nat step 3"),
            "Wrong password is rejected"),
      shown(method("login_ok (2)"), "login_ok"),
  };
  auto got = ParseEvents(path);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // Single fields come first so that a failure names the one that differs. The comparison of whole
  // records at the end covers the fields not listed here.
  EXPECT_EQ(got->PackageName, want.PackageName);
  EXPECT_EQ(got->ClassName, want.ClassName);
  EXPECT_EQ(got->DisplayName, want.DisplayName);
  EXPECT_EQ(got->SetupData, want.SetupData);
  EXPECT_EQ(got->Methods, want.Methods);
  EXPECT_EQ(*got, want);  // and nothing else is set
}

TEST_F(EventsTest, LinesAndOutcomes) {
  struct Case {
    std::string name;
    std::string log;
    // Unset and empty are different values here: a log that never opens a method must leave the
    // list unset, not give an empty vector.
    Methods want;
    SetupMap setup = {};
  };
  // White space is trimmed around the whole line, not around its parts, so " GIVEN|kept" is a step
  // while "GIVEN |g" is ignored. METHOD and SETUP split into at most three parts and the third
  // keeps its bars: "METHOD|m|a|b|" is shown as "a|b|". Other texts stop at the second bar, so
  // "GIVEN|g|lost" gives "g".
  const Case cases[] = {
      {"empty file", "", std::nullopt},
      {"blank lines and lines without a bar", "\n  \n\t\nMETHOD\nhello world\n\xc2\xa0\n", std::nullopt},
      {"lines before the first method, SETUP aside",
       "GIVEN|g\nPASSED|\nFAILED|f\nSTDERR|s\nSETUP|k|v\nMETHOD|m\n",
       std::vector{method("m")},
       {{"k", "v"}}},
      {"bare outcome lines have no bar", "METHOD|m\nPASSED\nFAILED\n", std::vector{method("m")}},
      {"keywords are byte-exact",
       "METHOD|m\nmethod|x\nMethod|x\nGiven|g\nGIVEN |g\n GIVEN|kept\nPassed|\nPASSED |\nfailed|\n"
       "METHODS|x\nGIVENGIVEN|g\nFAILED_TOO|f\nANDTHEN|a\n",
       std::vector{method("m", std::nullopt, {{"GIVEN", "kept", {}}})}},
      {"parts keep inner spaces, line ends lose theirs", "\t METHOD| m | shown \t\r\nGIVEN| a step  \n",
       std::vector{shown(method(" m ", std::nullopt, {{"GIVEN", " a step", {}}}), " shown")}},
      {"texts end at the second bar", "METHOD|m\nGIVEN|g|lost\nAND|a|lost|too\nSTDERR|s|lost\nFAILED|f|lost\n",
       std::vector{method("m", false, {{"GIVEN", "g", {}}, {"AND", "a", {}}}, "s\nf")}},
      {"display name keeps its bars", "METHOD|m|a|b|\n", std::vector{shown(method("m"), "a|b|")}},
      {"empty part 3 is an empty display name", "METHOD|m|\n", std::vector{shown(method("m"), "")}},
      {"empty step text", "METHOD|m\nWHEN|\n", std::vector{method("m", std::nullopt, {{"WHEN", "", {}}})}},
      {"SETUP needs three parts, the last one wins, values keep bars",
       "SETUP|a\nSETUP|b|1\nMETHOD|m\nSETUP|b|2|3\nSETUP||empty name\n",
       std::vector{method("m")},
       {{"", "empty name"}, {"b", "2|3"}}},
      {"repeated names are numbered, display names are not", "METHOD|x\nMETHOD|x\nMETHOD|y|Y\nMETHOD|x\nMETHOD|y\n",
       std::vector{method("x"), shown(method("x (2)"), "x"), shown(method("y"), "Y"), shown(method("x (3)"), "x"),
                   shown(method("y (2)"), "y")}},
      {"failed wins over passed, in either order", "METHOD|a\nPASSED|\nFAILED|f\nMETHOD|b\nFAILED|f\nPASSED|\n",
       std::vector{method("a", false, {}, "f"), method("b", false, {}, "f")}},
      {"a passed method's stderr appears nowhere", "METHOD|m\nSTDERR|s\nPASSED|\nSTDERR|t\n",
       std::vector{method("m", true)}},
      {"stderr counts on both sides of the failure", "METHOD|m\nSTDERR|1\nFAILED|2\nSTDERR|3\n",
       std::vector{method("m", false, {}, "1\n2\n3")}},
      {"failed without exception lines", "METHOD|m\nFAILED|\n", std::vector{method("m", false)}},
      {"an empty first failure line still counts", "METHOD|m\nFAILED|\nFAILED|boom\n",
       std::vector{method("m", false, {}, "\nboom")}},
      {"stderr without a failure is dropped", "METHOD|m\nSTDERR|s\nSKIPPED|\n", std::vector{method("m")}},
      {"lines belong to the latest method", "METHOD|a\nPASSED|\nMETHOD|b\nGIVEN|g\n",
       std::vector{method("a", true), method("b", std::nullopt, {{"GIVEN", "g", {}}})}},
      {"a bar alone, an empty keyword", "METHOD|m\n|\n|PASSED|\n", std::vector{method("m")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerClassJSON got = parse(c.log);
    EXPECT_EQ(got.Methods, c.want);
    EXPECT_EQ(got.SetupData, c.setup);
    // The same log with CRLF line ends reads the same.
    std::string crlf;
    // One case already ends a line in a carriage return and gets two of them here. The result must
    // still be the same, since carriage returns count as white space at the end of a line.
    for (char ch : c.log) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(parse(crlf).Methods, c.want);
  }
}

TEST_F(EventsTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string name;
    std::string chars;
    bool space;
  };
  // The rejected entries sit close to accepted ones. U+200B directly follows the last space of the
  // U+2000 block. The byte a0 is the second half of a no-break space. The pair c0 a0 would come
  // out as 0x20 in a decoder that does not refuse overlong forms.
  const Case cases[] = {
      {"ascii", " \t\v\f\r", true},  // a line feed ends the line first
      {"next line U+0085", "\xc2\x85", true},
      {"no-break space U+00A0", "\xc2\xa0", true},
      {"ogham space mark U+1680", "\xe1\x9a\x80", true},
      {"en quad U+2000", "\xe2\x80\x80", true},
      {"hair space U+200A", "\xe2\x80\x8a", true},
      {"line separator U+2028", "\xe2\x80\xa8", true},
      {"paragraph separator U+2029", "\xe2\x80\xa9", true},
      {"narrow no-break space U+202F", "\xe2\x80\xaf", true},
      {"medium mathematical space U+205F", "\xe2\x81\x9f", true},
      {"ideographic space U+3000", "\xe3\x80\x80", true},
      {"zero width space U+200B", "\xe2\x80\x8b", false},
      {"byte order mark U+FEFF", "\xef\xbb\xbf", false},
      {"mongolian vowel separator U+180E", "\xe1\xa0\x8e", false},
      {"file separator U+001C", "\x1c", false},
      {"latin-1 byte a0 alone", "\xa0", false},
      {"cut-off no-break space", "\xc2", false},
      {"overlong space", "\xc0\xa0", false},
      {"encoded surrogate", "\xed\xa0\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Around the whole line and around the step text the character is either
    // gone or kept whole; a space inside stays in either case.
    const std::string log = c.chars + "METHOD|m\n" + "GIVEN|a" + c.chars + "b" + c.chars + c.chars + "\n";
    const std::string text = "a" + c.chars + "b" + (c.space ? "" : c.chars + c.chars);
    // A character that is not white space stays attached to METHOD, so the keyword does not match
    // and no method opens. The GIVEN line then has nothing to belong to, and the list stays unset.
    // With U+00A0 the method opens, and the step text keeps just the inner space between a and b.
    const Methods want = c.space ? Methods{std::vector{method("m", std::nullopt, {{"GIVEN", text, {}}})}} : Methods{};
    EXPECT_EQ(parse(log).Methods, want);
  }
}

TEST_F(EventsTest, LineLimitIncludesTheTerminator) {
  // A SETUP line padded to the given length: its value shows whether the whole
  // line was read.
  const auto line = [](size_t length) {
    // The prefix is 8 bytes, hence the 8 taken off in the expected values: 65535 bytes of line
    // leave a value of 65527. A length below 8 would wrap around in the subtraction.
    std::string prefix = "SETUP|k|";
    return prefix + std::string(length - prefix.size(), 'v');
  };
  struct Case {
    std::string name;
    std::string log;
    size_t value;  // length of the value read; 0 when the file fails
  };
  // A line and its terminator may take 65536 bytes together. CRLF counts as two, so 65534 bytes
  // still fit before it and 65535 do not. A last line without terminator gets no extra byte: 65535
  // is its maximum too.
  const Case cases[] = {
      {"65535 bytes and LF", line(65535) + "\n", 65535 - 8},
      {"65536 bytes and LF", line(65536) + "\n", 0},
      {"65535 bytes at the end", "METHOD|m\n" + line(65535), 65535 - 8},
      {"65536 bytes at the end", "METHOD|m\n" + line(65536), 0},
      {"65534 bytes and CRLF", line(65534) + "\r\n", 65534 - 8},
      {"65535 bytes and CRLF", line(65535) + "\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("T.events", c.log);
    auto got = ParseEvents(path);
    if (c.value == 0) {
      ASSERT_FALSE(got.has_value());
      // The logs that begin with a METHOD line have the long line second, which shows that the
      // error counts lines from 1.
      const std::string lineNo = c.log.starts_with("METHOD") ? "2" : "1";
      EXPECT_EQ(got.error().message(), "scan " + path + ": line " + lineNo + " longer than 65535 bytes");
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->SetupData.at("k").size(), c.value);
    }
  }
}

TEST_F(EventsTest, FailuresNameThePathAsGiven) {
  const std::string missing = dir_ + "//./missing.events";
  auto got = ParseEvents(missing);
  ASSERT_FALSE(got.has_value());
  // The path appears twice because the outer error puts its own "open" and path before the message
  // of its cause, which already has both. The odd "//./" must come through unnormalized, and the
  // error number of the cause is visible on the outer error.
  EXPECT_EQ(got.error().message(), "open " + missing + ": open " + missing + ": no such file or directory");
  EXPECT_EQ(got.error().errnum(), ENOENT);
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_EQ(got.error().cause()->message(), "open " + missing + ": no such file or directory");

  // A directory opens but cannot be read.
  const std::string subdir = dir_ + "/d.events/";
  std::filesystem::create_directory(subdir);
  got = ParseEvents(subdir);
  ASSERT_FALSE(got.has_value());
  // The prefix is "scan" rather than "open" because the failure comes from the first read. The
  // trailing slash is kept in both places.
  EXPECT_EQ(got.error().message(), "scan " + subdir + ": read " + subdir + ": is a directory");
  EXPECT_EQ(got.error().errnum(), EISDIR);
}

TEST_F(EventsTest, ClosesTheFileOnEveryPath) {
  const auto openFiles = [] {
    // The iterator holds a descriptor of its own while it counts. That adds the same one to both
    // counts, so they stay comparable.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const std::string good = write("good.events", "METHOD|m\nPASSED|\n");
  const std::string tooLong = write("long.events", "METHOD|m\n" + std::string(70000, 'x') + "\n");
  const std::string subdir = dir_ + "/d.events";
  std::filesystem::create_directory(subdir);
  const auto before = openFiles();
  // The three calls end in different ways: read to the end, given up at a line over the limit, and
  // failed on reading. Each runs several times, so a descriptor left open on one of these paths
  // would raise the count.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ParseEvents(good).has_value());
    EXPECT_FALSE(ParseEvents(tooLong).has_value());
    EXPECT_FALSE(ParseEvents(subdir).has_value());
  }
  EXPECT_EQ(openFiles(), before);
}

TEST_F(EventsTest, ClassIsNamedAfterTheFile) {
  struct Case {
    std::string file;
    std::string want;
  };
  // Just one ".events" is removed, only at the very end and only in lower case. This differs from
  // std::filesystem::path::stem, which would turn "x.events.json" into "x.events" and leave
  // ".events" whole.
  const Case cases[] = {
      {"LoginTests.events", "LoginTests"},
      {"x.events.events", "x.events"},
      {"plain", "plain"},
      {"x.EVENTS", "x.EVENTS"},
      {"x.events.json", "x.events.json"},
      {".events", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = ParseEvents(write(c.file, "METHOD|m\n"));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->PackageName, "shell-tests");
    EXPECT_EQ(got->ClassName, c.want);
    EXPECT_EQ(got->DisplayName, c.want);
  }
}

TEST_F(EventsTest, NumberedNamesStepOverNamesWrittenInTheLog) {
  struct Case {
    std::vector<std::string> written;
    std::vector<std::string> want;
  };
  // A repeated name takes the next number not yet in use at that point of the log. In the fourth
  // case the second "a" finds 2 and 3 taken and becomes "a (4)". In the second case "login (2)"
  // was already given out when the log writes it, so the written one counts as a repeat of that
  // name and becomes "login (2) (2)".
  const Case cases[] = {
      {{"login (2)", "login", "login"}, {"login (2)", "login", "login (3)"}},
      {{"login", "login", "login (2)"}, {"login", "login (2)", "login (2) (2)"}},
      // The raised count stays raised for later methods of the same name.
      {{"login (2)", "login", "login", "login"}, {"login (2)", "login", "login (3)", "login (4)"}},
      {{"a (3)", "a (2)", "a", "a", "a", "a"}, {"a (3)", "a (2)", "a", "a (4)", "a (5)", "a (6)"}},
      {{"a", "a (2)", "a", "a (2)"}, {"a", "a (2)", "a (3)", "a (2) (2)"}},
  };
  for (const Case& c : cases) {
    std::string log;
    for (const std::string& name : c.written) log += "METHOD|" + name + "\n";
    SCOPED_TRACE(log);
    EXPECT_EQ(methodNames(log), c.want);
  }
}

// Thousands of methods, many times more than any buffer or table starts with,
// keep their order, numbers and outcomes.
TEST_F(EventsTest, LongLogKeepsEveryMethodInOrder) {
  constexpr int kMethods = 5000;
  std::string log;
  std::vector<MethodJSON> want;
  for (int i = 0; i < kMethods; ++i) {
    // Each of the 1000 names occurs five times, 1000 methods apart. For i = 2345 the name is m345
    // in round 3, so "m345 (3)" is expected, passed because 2345 is not divisible by 3. The step
    // text is i itself, which ties every method to its place in the log.
    const std::string name = "m" + std::to_string(i % 1000);
    const int round = i / 1000 + 1;
    log += "METHOD|" + name + "\nGIVEN|" + std::to_string(i) + "\n" + (i % 3 ? "PASSED|\n" : "FAILED|" + name + "\n");
    MethodJSON m = method(round == 1 ? name : name + " (" + std::to_string(round) + ")", i % 3 != 0,
                          {{"GIVEN", std::to_string(i), {}}}, i % 3 ? "" : name);
    want.push_back(shown(std::move(m), name));
  }
  EXPECT_EQ(parse(log).Methods, want);
}

}  // namespace
}  // namespace ruv::events
