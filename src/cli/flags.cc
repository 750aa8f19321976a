/*
 * Parses a command's flags against a set declared beforehand. Bool and String store each flag in a
 * map and hand out a reference to its value, so a command declares its flags, calls Parse, then
 * reads the results through those references. Parse lets parseOne handle one flag at a time,
 * shrinking the remaining span as values are consumed, until a positional argument, "--", a help
 * request or an error stops it.
 */
#include "cli/flags.h"

#include <array>
#include <optional>
#include <string_view>

#include "base/quote.h"
#include "cli/console.h"

namespace ruv::cli {
namespace {

// The spellings accepted as boolean values.
std::optional<bool> parseBool(std::string_view value) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : kTrue)
    if (value == t) return true;
  for (auto f : kFalse)
    if (value == f) return false;
  return std::nullopt;
}

}  // namespace

// A lone "-" is too short to count, so it stays a positional argument.
bool LooksLikeFlag(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-'; }

bool& FlagSet::Bool(const std::string& name, std::string usage) {
  // std::map never moves its nodes, so later definitions leave the returned reference valid.
  Flag& flag = flags_[name] = Flag{true, std::move(usage), "", false, ""};
  return flag.bool_value;
}

std::string& FlagSet::String(const std::string& name, std::string default_value, std::string usage) {
  Flag& flag = flags_[name] = Flag{false, std::move(usage), default_value, false, default_value};
  return flag.string_value;
}

bool FlagSet::Given(const std::string& name) const {
  const auto it = flags_.find(name);
  return it != flags_.end() && it->second.given;
}

std::string FlagSet::parseOne(const std::string& arg, std::span<const std::string>& rest, bool& help) {
  std::string_view name(arg);
  name.remove_prefix(name.starts_with("--") ? 2 : 1);
  // Catches "---x" and "-=x": once the dashes are cut, neither starts with a name.
  if (name.empty() || name.front() == '-' || name.front() == '=') return "bad flag syntax: " + arg;

  std::string_view value;
  bool has_value = false;
  if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
    // Only the first "=" splits, so "-label=a=b" gives label the value "a=b".
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  auto it = flags_.find(std::string(name));
  if (it == flags_.end()) {
    // Tested after the lookup, so a command that defines its own help or h flag keeps it.
    if (name == "help" || name == "h") {
      help = true;
      return "";
    }
    return "flag provided but not defined: -" + std::string(name);
  }
  Flag& flag = it->second;
  flag.given = true;
  if (flag.is_bool) {
    // A bare boolean never takes the next argument: "-clean false" sets clean and leaves "false"
    // positional; switching it off needs "-clean=false".
    if (!has_value) {
      flag.bool_value = true;
    } else if (auto b = parseBool(value)) {
      flag.bool_value = *b;
    } else {
      return "invalid boolean value " + base::Quote(value) + " for -" + std::string(name) + ": parse error";
    }
    return "";
  }
  if (!has_value) {
    if (rest.empty()) return "flag needs an argument: -" + std::string(name);
    // The next argument is taken even when it begins with a dash; moving rest on keeps Parse from
    // reading it again as a flag.
    value = rest.front();
    rest = rest.subspan(1);
  }
  flag.string_value = std::string(value);
  return "";
}

ParseOutcome FlagSet::Parse(std::span<const std::string> args, base::ByteSink& err) {
  positional_.clear();
  ended_by_dashes_ = false;
  while (!args.empty()) {
    const std::string& arg = args.front();
    if (!LooksLikeFlag(arg)) break;
    args = args.subspan(1);
    if (arg == "--") {
      ended_by_dashes_ = true;
      break;
    }
    bool help = false;
    if (std::string message = parseOne(arg, args, help); !message.empty()) {
      Print(err, message + "\n" + UsageListing());
      return ParseOutcome::kError;
    }
    if (help) {
      Print(err, UsageListing());
      return ParseOutcome::kHelp;
    }
  }
  positional_.assign(args.begin(), args.end());
  return ParseOutcome::kOk;
}

std::string FlagSet::UsageListing() const {
  std::string text = "Usage of " + name_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    text += "  -" + name;
    if (!flag.is_bool) text += " string";
    text += "\n    \t" + flag.usage;
    if (!flag.is_bool && !flag.default_value.empty()) text += " (default " + base::Quote(flag.default_value) + ")";
    text += "\n";
  }
  return text;
}

}  // namespace ruv::cli
