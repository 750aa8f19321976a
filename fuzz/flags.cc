// The flag parser on any argument list (the input split at NUL bytes),
// against a flag set like report's: one boolean flag and one string flag with
// a default. Each outcome is held against a plain model of the command-line
// rules: flags until the first positional argument or "--", one or two
// dashes, "=value" or the next argument for a string flag, help, and the
// exact error text followed by the listing.
#include "cli/flags.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/stream.h"
#include "check.h"

namespace {

using ruv::cli::ParseOutcome;

constexpr std::string_view kListing =
    "Usage of report:\n"
    "  -clean\n"
    "    \tremove existing output files first\n"
    "  -dir string\n"
    "    \treport directory (default \"ruv\")\n";

struct Outcome {
  ParseOutcome outcome = ParseOutcome::kOk;
  bool clean = false;
  std::string dir = "ruv";
  std::vector<std::string> positional;
  std::string err;
};

std::optional<bool> boolValue(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
  return std::nullopt;
}

Outcome failed(Outcome want, std::string message) {
  want.outcome = ParseOutcome::kError;
  want.err = message + "\n" + std::string(kListing);
  return want;
}

Outcome model(const std::vector<std::string>& args) {
  Outcome want;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    ++i;
    if (arg == "--") break;
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failed(want, "bad flag syntax: " + arg);
    std::optional<std::string> value;
    if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "clean") {
      if (!value) {
        want.clean = true;
      } else if (const auto b = boolValue(*value)) {
        want.clean = *b;
      } else {
        return failed(want, "invalid boolean value " + ruv::base::Quote(*value) + " for -clean: parse error");
      }
    } else if (name == "dir") {
      if (!value) {
        if (i == args.size()) return failed(want, "flag needs an argument: -dir");
        value = args[i++];
      }
      want.dir = *value;
    } else if (name == "help" || name == "h") {
      want.outcome = ParseOutcome::kHelp;
      want.err = kListing;
      return want;
    } else {
      return failed(want, "flag provided but not defined: -" + name);
    }
  }
  want.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!input.empty()) {
    const size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  }

  ruv::cli::FlagSet flags("report");
  std::string& dir = flags.String("dir", "ruv", "report directory");
  bool& clean = flags.Bool("clean", "remove existing output files first");
  ruv::base::StringSink err;
  const ParseOutcome outcome = flags.Parse(args, err);

  const Outcome want = model(args);
  FUZZ_CHECK(outcome == want.outcome);
  FUZZ_CHECK_EQ(err.text(), want.err);
  if (outcome != ParseOutcome::kOk) return 0;
  FUZZ_CHECK(clean == want.clean);
  FUZZ_CHECK_EQ(dir, want.dir);
  FUZZ_CHECK(flags.Args() == want.positional);
  return 0;
}
