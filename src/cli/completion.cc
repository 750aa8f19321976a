#include <string_view>

#include "base/quote.h"
#include "cli/commands.h"

namespace ruv::cli {
namespace {

// Fixed texts: they list the words by hand rather than from the command
// table, and leave out convert's -strict on purpose.
constexpr std::string_view kBashScript =
    "_ruv_completions() {\n"
    "\tlocal cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
    "\tCOMPREPLY=($(compgen -W \"convert import report serve completion help -dir -clean -addr -module\" -- \"$cur\"))\n"
    "}\n"
    "complete -F _ruv_completions ruv\n";

constexpr std::string_view kZshScript =
    "#compdef ruv\n"
    "_arguments \\\n"
    "  '1:command:(convert import report serve completion help)' \\\n"
    "  '-dir[report/serve directory]' \\\n"
    "  '-clean[remove existing output files before regenerating]' \\\n"
    "  '-addr[listen address (host:port)]' \\\n"
    "  '-module[import module directory]'\n";

}  // namespace

int runCompletion(std::span<const std::string> args, Console& console) {
  if (args.size() != 1) {
    Print(console.err, "ruv completion: expected bash or zsh\n");
    return 2;
  }
  if (args.front() == "bash") {
    Print(console.out, kBashScript);
    return 0;
  }
  if (args.front() == "zsh") {
    Print(console.out, kZshScript);
    return 0;
  }
  Print(console.err, "ruv completion: unknown shell " + base::Quote(args.front()) + " (use bash or zsh)\n");
  return 2;
}

}  // namespace ruv::cli
