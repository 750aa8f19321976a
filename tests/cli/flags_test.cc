/*
 * Checks how FlagSet splits a command's arguments into flag values and positionals, and what it
 * prints when that fails or help is asked for. Every test goes through parse, which builds a fresh
 * FlagSet, so no value carries over from one case to the next. The tables then compare the
 * outcome, the values and the exact error text.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace ruv::cli {
namespace {

// A flag set like report's: one boolean and one string flag with a default.
struct Parsed {
  ParseOutcome outcome;
  bool clean;
  std::string dir;
  std::vector<std::string> args;
  std::string err;
};

Parsed parse(std::vector<std::string> args) {
  FlagSet flags("report");
  // The references are bound before Parse and read after it, so they see the values Parse stores.
  // The return statement copies them out while the FlagSet still exists.
  bool& clean = flags.Bool("clean", "delete old outputs");
  std::string& dir = flags.String("dir", "ruv", "report directory");
  base::StringSink err;
  ParseOutcome outcome = flags.Parse(args, err);
  return {outcome, clean, dir, flags.Args(), err.text()};
}

// The string flag is listed with its type and quoted default, the boolean with neither.
constexpr std::string_view kListing =
    "Usage of report:\n"
    "  -clean\n"
    "    \tdelete old outputs\n"
    "  -dir string\n"
    "    \treport directory (default \"ruv\")\n";

TEST(FlagSet, ParsesFlagsBeforePositionals) {
  struct Case {
    std::vector<std::string> input;
    bool clean;
    std::string dir;
    std::vector<std::string> args;
  };
  // Repeated flags apply from left to right: T, 0 and True set clean to true, false and true
  // again. A lone "-" is a positional, while "--" ends the flags and is itself dropped. "-dir="
  // sets an empty value and does not fall back to the default.
  const Case cases[] = {
      {{}, false, "ruv", {}},
      {{"-clean", "x"}, true, "ruv", {"x"}},
      {{"--clean", "--dir", "out"}, true, "out", {}},
      {{"-dir=a=b", "-dir", "c"}, false, "c", {}},    // last value counts; "=" splits once
      {{"-dir", "-clean"}, false, "-clean", {}},      // a string flag takes the next argument
      {{"-clean", "false"}, true, "ruv", {"false"}},  // a boolean never does
      {{"-clean=false"}, false, "ruv", {}},
      {{"-clean=T", "-clean=0", "-clean=True"}, true, "ruv", {}},
      {{"logs", "-clean"}, false, "ruv", {"logs", "-clean"}},  // flags stop at the first positional
      {{"-", "-clean"}, false, "ruv", {"-", "-clean"}},
      {{"--", "-odd"}, false, "ruv", {"-odd"}},
      {{"-dir="}, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    Parsed p = parse(c.input);
    EXPECT_EQ(p.outcome, ParseOutcome::kOk);
    EXPECT_EQ(p.clean, c.clean);
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.args, c.args);
    EXPECT_EQ(p.err, "");
  }
}

TEST(FlagSet, ErrorsPrintMessageThenListing) {
  struct Case {
    std::vector<std::string> input;
    std::string message;
  };
  // Messages name the flag with one dash even if it was typed with two. A bad flag fails the parse
  // even after a good one, and names are case-sensitive, so -Dir is not -dir.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"---dir"}, "bad flag syntax: ---dir"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-clean=maybe"}, "invalid boolean value \"maybe\" for -clean: parse error"},
      {{"-clean="}, "invalid boolean value \"\" for -clean: parse error"},
      {{"-dir"}, "flag needs an argument: -dir"},
      {{"-clean", "-Dir", "x"}, "flag provided but not defined: -Dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Parsed p = parse(c.input);
    EXPECT_EQ(p.outcome, ParseOutcome::kError);
    EXPECT_EQ(p.err, c.message + "\n" + std::string(kListing));
  }
}

TEST(FlagSet, HelpPrintsOnlyTheListing) {
  // Help wins over a value attached to it, as in "-help=no", and ends the parse at once: the
  // undefined -x after -h is never reported.
  for (std::vector<std::string> input :
       {std::vector<std::string>{"-h"}, {"--help"}, {"-help=no"}, {"-clean", "-h", "-x"}}) {
    SCOPED_TRACE(::testing::PrintToString(input));
    Parsed p = parse(input);
    EXPECT_EQ(p.outcome, ParseOutcome::kHelp);
    EXPECT_EQ(p.err, kListing);
  }
}

}  // namespace
}  // namespace ruv::cli
