#include "cli/import.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/dir.h"
#include "base/path.h"
#include "base/quote.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/threads.h"
#include "junit/importer.h"
#include "report/per_class_json.h"

namespace ruv::cli {
namespace {

// A module is one directory inside the report directory; anything else
// would put the files where the report command never looks.
bool isModuleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

base::Status makeModuleDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Fail(base::Error::FromErrno("mkdir", dir, ec.value()));
  return {};
}

// Adds the path of every "*.xml" file under dir, in any subdirectory, to
// out. Links to files count as files; links to directories are not
// followed, so a link cannot lead the walk in a circle.
base::Status findXmlFiles(const std::string& dir, std::vector<std::string>& out) {
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(std::move(entries.error()));
  for (const base::DirEntry& entry : *entries) {
    const std::string path = base::JoinPath(dir, entry.name);
    if (entry.kind == base::EntryKind::kDirectory) {
      if (auto found = findXmlFiles(path, out); !found) return found;
    } else if ((entry.kind == base::EntryKind::kFile ||
                (entry.kind == base::EntryKind::kSymlink && !base::IsDirectory(path))) &&
               entry.name.ends_with(".xml")) {
      out.push_back(path);
    }
  }
  return {};
}

}  // namespace

base::Result<std::vector<std::string>> XmlFilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  if (auto found = findXmlFiles(dir, files); !found) return base::Fail(std::move(found.error()));
  if (files.empty()) return base::Fail("no .xml file in the directory or below it");
  // Byte order of the whole paths, so "a.xml" comes before "a/b.xml".
  std::sort(files.begin(), files.end());
  return files;
}

base::Result<ImportCounts> importFiles(std::span<const std::string> files, const std::string& moduleDir, bool clean,
                                       bool replace, Console& console) {
  if (auto made = makeModuleDir(moduleDir); !made) return base::Fail(std::move(made.error()));
  // Class files are written on the other processors too: while a file is
  // read and at its end.
  auto write = [](base::ByteSink& out, const report::PerClassJSON& record) {
    return report::WritePerClassJSON(out, record);
  };
  auto importer = junit::Importer::Create(moduleDir, write, workThreads() - 1);
  if (!importer) return base::Fail(base::Error::Wrap(moduleDir, std::move(importer.error())));
  ImportCounts counts;
  auto importOne = [&](const std::string& file) {
    ++counts.given;
    auto classes = (*importer)->ImportFile(file);
    if (!classes) {
      Print(console.err, "ruv import: " + file + ": " + classes.error().message() + "\n");
      ++counts.failed;
      return;
    }
    if (clean && ::unlink(file.c_str()) != 0) {
      const base::Error removal = base::Error::FromErrno("remove", file, errno);
      Print(console.err, "ruv import: removing " + file + ": " + removal.message() + "\n");
      ++counts.not_removed;
    }
    Print(console.out, "ruv import: " + file + " -> " + std::to_string(*classes) + " classes\n");
    ++counts.imported;
  };
  for (const std::string& arg : files) {
    if (!base::IsDirectory(arg)) {
      importOne(arg);
      continue;
    }
    // A directory stands for the XML files under it, in its place.
    auto found = XmlFilesUnder(arg);
    if (!found) {
      ++counts.given;
      ++counts.failed;
      Print(console.err, "ruv import: " + arg + ": " + found.error().message() + "\n");
      continue;
    }
    for (const std::string& file : *found) importOne(file);
  }
  if (!replace) return counts;
  // Removing classes on the word of a partial run would lose results.
  if (counts.failed > 0 || counts.imported == 0) {
    Print(console.err, "ruv import: -replace: no class file removed, as not every file was imported\n");
    return counts;
  }
  auto removed = (*importer)->RemoveOthers();
  if (!removed) {
    Print(console.err, "ruv import: -replace: " + removed.error().message() + "\n");
    counts.replace_failed = true;
    return counts;
  }
  Print(console.out, "ruv import: -replace: removed " + std::to_string(*removed) + " class files of earlier runs\n");
  return counts;
}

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
  if (!isModuleName(module)) {
    Print(console.err, "ruv import: invalid module name " + base::Quote(module) + " (one directory name)\n");
    return 2;
  }
  if (flags.Args().empty()) {
    Print(console.err, "ruv import: missing <file.xml>\n");
    return 2;
  }
  auto counts = importFiles(flags.Args(), base::JoinPath(dir, module), clean, replace, console);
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
