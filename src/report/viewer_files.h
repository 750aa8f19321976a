// The viewer files carried inside the program, and their installation into a
// report directory.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ruv::report {

// One file of a read-only tree: its "/"-separated path and its bytes, both
// living as long as the program.
struct TreeFile {
  std::string_view path;
  std::string_view bytes;
};

// Whether path may name something in a tree: "." (the whole tree) or
// elements joined by single "/", none empty, "." or "..", no leading or
// trailing "/", all in valid UTF-8.
bool ValidTreePath(std::string_view path);

// A read-only file tree, or the view of one of its directories.
class FileTree {
 public:
  explicit FileTree(std::span<const TreeFile> files) : files_(files) {}

  // The view of the directory dir, in which paths are relative to it. Fails
  // only when dir is not a valid tree path ("sub DIR: invalid argument");
  // whether the directory exists is not checked.
  base::Result<FileTree> Sub(std::string_view dir) const;

  // The whole content of the file at path. Errors: "open PATH: invalid
  // argument", "open PATH: no such file or directory", "read PATH: is a directory".
  base::Result<std::string_view> ReadFile(std::string_view path) const;

 private:
  std::span<const TreeFile> files_;
  std::string prefix_;  // "" for the whole tree, else the directory and "/"
};

// The files that the build compiled into the program from the source tree's
// viewer/ directory, under "viewer/". Defined by the generated source.
std::span<const TreeFile> BuiltinTreeFiles();

// The program's built-in file tree.
FileTree BuiltinFiles();

// The viewer files installed into every report, in the order they are written.
inline constexpr std::string_view kViewerFileNames[] = {"index.html", "viewer.js", "viewer.css"};

// Installs the viewer files of the sub-tree sub of tree into dest.
// Errors: "sub fs SUB: cause" and those of copyViewerFiles.
base::Status CopyViewerResourcesFromFS(const FileTree& tree, std::string_view sub, std::string_view dest);

// Gives the bytes of a viewer file by its bare name.
using ViewerFileReader = std::function<base::Result<std::string>(std::string_view name)>;

// Creates dest with its parents (0755 before the umask), then writes each
// viewer file into it (0644 before the umask for a new file). Stops at the
// first failure, undoing nothing: "create viewer dest DEST: cause",
// "read viewer file NAME: cause", "write viewer file PATH: cause".
base::Status copyViewerFiles(const ViewerFileReader& read, std::string_view dest);

}  // namespace ruv::report
