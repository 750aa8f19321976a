/*
 * Turns the process's arguments into a call of one command function, whose return value becomes
 * the exit code. Main prepares the streams and the signal handling, then run looks up the first
 * word in kCommands.
 */
#include "cli/run.h"

#include <unistd.h>

#include <csignal>
#include <vector>

#include "base/file.h"
#include "base/quote.h"
#include "cli/commands.h"

namespace ruv::cli {
namespace {

using CommandFn = int (*)(std::span<const std::string>, Console&);

struct Command {
  std::string_view word;
  CommandFn fn;
};

constexpr Command kCommands[] = {
    {"convert", runConvert}, {"import", runImport},    {"report", runReport},
    {"summary", runSummary}, {"serve", runServe},      {"completion", runCompletion},
    {"version", runVersion}, {"-version", runVersion}, {"--version", runVersion},
};

}  // namespace

void usage(Console& console) { Print(console.err, kUsageText); }

int run(std::span<const std::string> args, Console& console) {
  if (args.empty()) {
    usage(console);
    return 2;
  }
  const std::string& word = args.front();
  if (word == "-h" || word == "help" || word == "--help") {
    usage(console);
    return 0;
  }
  // The match is exact and case-sensitive. The command gets the arguments without its own word:
  // "report -clean" passes on just "-clean".
  for (const Command& command : kCommands) {
    if (word == command.word) return command.fn(args.subspan(1), console);
  }
  Print(console.err, "ruv: unknown command " + base::Quote(word) + "\n");
  usage(console);
  return 2;
}

int Main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Skips the program path, but an argc of 0 has none to skip, and starting at argv + 1 would then
  // run past the end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::File out = base::File::Borrow(1, "/dev/stdout");
  base::File err = base::File::Borrow(2, "/dev/stderr");
  Console console{out, err, ::isatty(1) == 1};
  return run(args, console);
}

}  // namespace ruv::cli
