// The flag conventions shared by every command that takes flags.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace ruv::cli {

enum class ParseOutcome { kOk, kHelp, kError };

// Whether parsing would take arg for a flag: "-" and a leading character,
// "--" among them.
bool LooksLikeFlag(std::string_view arg);

// A named set of boolean and string flags. Flags come before positional
// arguments; "-name" and "--name" are the same flag; "--" ends the flags.
class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // Defines a boolean flag (default false); the reference stays valid for the
  // life of the set.
  bool& Bool(const std::string& name, std::string usage);
  // Defines a string flag with its default.
  std::string& String(const std::string& name, std::string default_value, std::string usage);

  // Parses args. On an error writes the message and the usage listing to err;
  // on -h or -help writes the listing.
  ParseOutcome Parse(std::span<const std::string> args, base::ByteSink& err);

  // Whether args named the flag, whatever value they gave it.
  bool Given(const std::string& name) const;

  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return positional_; }

  // Whether "--" ended the flags, so that Args() are meant as they are even
  // where they look like flags.
  bool EndedByDashes() const { return ended_by_dashes_; }

  // "Usage of NAME:" and two lines per flag, in order of name.
  std::string UsageListing() const;

 private:
  struct Flag {
    bool is_bool;
    std::string usage;
    std::string default_value;
    bool bool_value = false;
    std::string string_value;
    bool given = false;
  };

  // Parses one flag argument; returns an error message or "" on success.
  // Sets help when the flag asks for help.
  std::string parseOne(const std::string& arg, std::span<const std::string>& rest, bool& help);

  std::string name_;
  std::map<std::string, Flag> flags_;  // ordered by name, as the listing shows them
  std::vector<std::string> positional_;
  bool ended_by_dashes_ = false;
};

}  // namespace ruv::cli
