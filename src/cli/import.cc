// The import command: flags, one call into the junit library, exit codes.
#include <string>

#include "base/path.h"
#include "base/quote.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"
#include "junit/import_files.h"

namespace ruv::cli {
namespace {

// A module is one directory inside the report directory; anything else
// would put the files where the report command never looks.
bool isModuleName(std::string_view name) {
  // "." and ".." would name the report directory itself or its parent, and "a/b" a directory one
  // level too deep.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

int runImport(std::span<const std::string> args, Console& console) {
  FlagSet flags("import");
  std::string& dir = flags.String("dir", "ruv", "report directory (contains <module>/ subdirs)");
  std::string& module = flags.String("module", "junit", "module directory to write the per-class .json files into");
  bool& clean = flags.Bool("clean", "delete XML files after a successful import");
  bool& replace =
      flags.Bool("replace", "remove the module's class files this import did not write, once every file imported");
  switch (flags.Parse(args, console.err)) {
    case ParseOutcome::kHelp: return 0;
    case ParseOutcome::kError: return 2;
    case ParseOutcome::kOk: break;
  }
  // Parsing stops at the first file, so a flag after it would be taken for
  // a file: the import would run on the defaults, then fail on "-dir". Only
  // "--" before the files makes such a name a file.
  if (!flags.EndedByDashes()) {
    for (const std::string& arg : flags.Args()) {
      if (LooksLikeFlag(arg)) {
        Print(console.err, "ruv import: flags come before the files: " + arg + "\n");
        return 2;
      }
    }
  }
  if (!isModuleName(module)) {
    Print(console.err, "ruv import: invalid module name " + base::Quote(module) + " (one directory name)\n");
    return 2;
  }
  if (flags.Args().empty()) {
    Print(console.err, "ruv import: missing <file.xml>\n");
    return 2;
  }
  junit::ImportProgress progress;
  progress.imported = [&](std::string_view file, size_t classes) {
    Print(console.out, "ruv import: " + std::string(file) + " -> " + std::to_string(classes) + " classes\n");
  };
  progress.failed = [&](std::string_view path, const base::Error& error) {
    Print(console.err, "ruv import: " + std::string(path) + ": " + error.message() + "\n");
  };
  progress.repeated = [&](std::string_view file, std::string_view first) {
    Print(console.out,
          "ruv import: " + std::string(file) + ": the same file as " + std::string(first) + ", imported once\n");
  };
  progress.not_removed = [&](std::string_view file, const base::Error& error) {
    Print(console.err, "ruv import: removing " + std::string(file) + ": " + error.message() + "\n");
  };
  progress.replace_skipped = [&] {
    Print(console.err, "ruv import: -replace: no class file removed, as not every file was imported\n");
  };
  progress.replace_failed = [&](const base::Error& error) {
    Print(console.err, "ruv import: -replace: " + error.message() + "\n");
  };
  progress.replaced = [&](size_t removed) {
    Print(console.out, "ruv import: -replace: removed " + std::to_string(removed) + " class files of earlier runs\n");
  };
  const junit::ImportOptions options{.clean = clean, .replace = replace, .threads = workThreads()};
  auto counts = junit::ImportFiles(flags.Args(), base::JoinPath(dir, module), options, progress);
  if (!counts) {
    Print(console.err, "ruv import: " + counts.error().message() + "\n");
    return 1;
  }
  if (counts->imported == 0) {
    Print(console.err, "ruv import: " + std::to_string(counts->given) + " file(s) given, none imported\n");
    return 1;
  }
  if (counts->replace_failed) return 1;
  if (counts->not_removed > 0) {
    Print(console.err, "ruv import: " + std::to_string(counts->not_removed) + " file(s) could not be removed\n");
    return 1;
  }
  if (counts->failed > 0) {
    Print(console.err, "ruv import: " + std::to_string(counts->failed) + " of " + std::to_string(counts->given) +
                           " file(s) failed\n");
    return 1;
  }
  return 0;
}

}  // namespace ruv::cli
