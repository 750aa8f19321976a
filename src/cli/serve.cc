#include <string>

#include "cli/commands.h"
#include "cli/flags.h"
#include "serve/server.h"

namespace ruv::cli {

int runServe(std::span<const std::string> args, Console& console) {
  FlagSet flags("serve");
  std::string& dir = flags.String("dir", "ruv", "report directory to serve");
  std::string& addr = flags.String("addr", ":8080", "listen address (host:port)");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  // Printed before listening, so a failure to listen follows the line that names the address.
  Print(console.out, "ruv serve: serving " + dir + " on " + addr + "\n");
  // The server goes on after these; each is one line on standard error.
  auto served = serve::ServeDir(dir, addr, [&console](const base::Error& notice) {
    Print(console.err, "ruv serve: " + notice.message() + "\n");
  });
  if (!served) {
    Print(console.err, "ruv serve: " + served.error().message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
