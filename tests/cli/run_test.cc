/*
 * Runs the whole command line in process and compares exit code, standard output and standard
 * error exactly. Each test passes an argument list to runWith, which calls run with a console made
 * of two string sinks. The codes form a rule across the tables: 0 for help that was asked for, 2
 * for a wrong command line, 1 for a command that started and failed.
 */
#include "cli/run.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ruv::cli {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The console writes into the two local sinks, so their text is copied into the result before they
// go out of scope.
Outcome runWith(std::vector<std::string> args) {
  base::StringSink out, err;
  Console console{out, err};
  int code = run(args, console);
  return {code, out.text(), err.text()};
}

// The usage text as the user sees it, written out here rather than taken
// from the program, so that a change to it shows up as a failing test.
const std::string kUsage =
    "usage: ruv <command> [flags]\n"
    "\n"
    "commands:\n"
    "  convert [-clean] <dir>                    .events -> per-class .json\n"
    "  import  [-module <name>] <file.xml>...    JUnit XML -> per-class .json\n"
    "  report  [-dir <dir>] [-clean]             aggregate .json -> JSONP + viewer\n"
    "  summary [-dir <dir>] [-format <fmt>]      totals, failures, slowest methods\n"
    "  serve   [-dir <dir>] [-addr <host:port>]  serve the report over HTTP\n"
    "  completion <bash|zsh>                     print shell completion\n"
    "  version                                   print the version\n";

// The program's usage text, byte for byte, with every command's description
// starting at the 45th column.
TEST(Run, UsageTextIsExact) {
  const Outcome got = runWith({});
  EXPECT_EQ(got.err, kUsage);
  size_t commands = 0;
  // Each step takes the text up to the next newline and goes on just behind it.
  for (size_t begin = 0, end; (end = got.err.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string_view line = std::string_view(got.err).substr(begin, end - begin);
    // Only the command lines are indented; the headings and the blank line are skipped.
    if (!line.starts_with("  ")) continue;
    SCOPED_TRACE(line);
    ++commands;
    // The last pair of spaces ends right before the description. For "version" that pair starts at
    // index 42, so the description starts at index 44, which is the 45th column.
    EXPECT_EQ(line.rfind("  ") + 2, 44u);
  }
  // Without this count the loop would also pass if no line were indented.
  EXPECT_EQ(commands, 7u);
}

TEST(Run, DispatchesHelpAndUnknownWords) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string& usage = kUsage;
  // Running without arguments prints the same text as asking for help but counts as an error. "-h"
  // and "--help" are known, "-help" is not, and command names are case-sensitive. An unknown word
  // is quoted with escapes, so a tab in it cannot disturb the message.
  const Case cases[] = {
      {{}, 2, usage},
      {{"help", "convert"}, 0, usage},
      {{"-h"}, 0, usage},
      {{"--help", "-x"}, 0, usage},
      {{"-help"}, 2, "ruv: unknown command \"-help\"\n" + usage},
      {{"Convert"}, 2, "ruv: unknown command \"Convert\"\n" + usage},
      {{""}, 2, "ruv: unknown command \"\"\n" + usage},
      {{"a\tb\"c"}, 2, "ruv: unknown command \"a\\tb\\\"c\"\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = runWith(c.args);
    EXPECT_EQ(o.code, c.code);
    // Usage goes to standard error even when help was asked for.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(Run, ConvertFlagErrorsAndHelp) {
  const std::string listing =
      "Usage of convert:\n"
      "  -clean\n"
      "    \tdelete .events files after a successful conversion\n"
      "  -strict\n"
      "    \texit non-zero if any .events file fails to convert\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Help ends the command before the directory is looked at, so /nonexistent does no harm there.
  // An empty argument counts as a missing directory.
  const Case cases[] = {
      {{"convert", "-clean=maybe"}, 2, "invalid boolean value \"maybe\" for -clean: parse error\n" + listing},
      {{"convert", "--x=1"}, 2, "flag provided but not defined: -x\n" + listing},
      {{"convert", "-h", "/nonexistent"}, 0, listing},
      {{"convert"}, 2, "ruv convert: missing <dir>\n"},
      {{"convert", "-strict", ""}, 2, "ruv convert: missing <dir>\n"},
      {{"convert", "/nonexistent/logs"},
       1,
       "ruv convert: reading /nonexistent/logs: open /nonexistent/logs: no such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = runWith(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
}  // namespace ruv::cli
