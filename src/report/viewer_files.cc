/*
 * Looks up files in a read-only tree held in memory and writes the viewer's files from it into a
 * directory on disk. A tree has no directory entries: a view is the same list of files plus a path
 * prefix, and a directory exists only as the leading part of some file's path.
 * CopyViewerResourcesFromFS narrows the tree to a view and hands copyViewerFiles a reader over it.
 * That function makes the destination directory first, then reads and writes one file at a time.
 */
#include "report/viewer_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/dir.h"
#include "base/file.h"
#include "base/path.h"
#include "base/utf8.h"

namespace ruv::report {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;

// Creates path and every missing parent. An existing directory is accepted;
// anything else already at the path is an error.
base::Status makeDirectories(const std::string& path) {
  struct stat st;
  // A stat that fails for whatever reason falls through, so the mkdir below supplies the error to
  // report.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Fail(base::Error::FromErrno("mkdir", path, ENOTDIR));
  }
  // Finds where the last element starts, ignoring trailing slashes: for "out/report/" end is 10
  // and start is 4, so the parent is "out". A start of 0 (relative single name) or 1 (directly
  // under the root) leaves no parent to make.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (auto parent = makeDirectories(path.substr(0, start - 1)); !parent) return parent;
  }
  if (::mkdir(path.c_str(), kDirMode) != 0) {
    // Saved before IsDirectory, which may overwrite errno.
    const int err = errno;
    // Someone else may have made it in the meantime.
    if (base::IsDirectory(path)) return {};
    return base::Fail(base::Error::FromErrno("mkdir", path, err));
  }
  return {};
}

// Never waits (see File::Create), so that a named pipe without a reader
// fails at once instead of holding the command until one comes.
base::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  auto file = base::File::Create(path, kFileMode);
  if (!file) return base::Fail(file.error());
  if (auto wrote = file->Write(bytes); !wrote) return wrote;
  // A failure that shows up only on closing counts as a failed write too.
  return file->Close();
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const base::DecodedRune d = base::DecodeRune(s, i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

}  // namespace

bool ValidTreePath(std::string_view path) {
  if (!validUtf8(path)) return false;
  if (path == ".") return true;
  // An empty path, a leading or trailing slash and a doubled one each yield an empty element here:
  // "a/" leaves "" after "a".
  for (;;) {
    const size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

base::Result<FileTree> FileTree::Sub(std::string_view dir) const {
  if (!ValidTreePath(dir)) return base::Fail(base::Error::FromErrno("sub", dir, EINVAL));
  FileTree view(files_);
  view.prefix_ = prefix_;
  // Appending to the inherited prefix lets views nest: "b" within the view of "a" gives "a/b/".
  if (dir != ".") view.prefix_.append(dir).push_back('/');
  return view;
}

base::Result<std::string_view> FileTree::ReadFile(std::string_view path) const {
  if (!ValidTreePath(path)) return base::Fail(base::Error::FromErrno("open", path, EINVAL));
  if (path == ".") return base::Fail(base::Error::FromErrno("read", path, EISDIR));
  const std::string full = prefix_ + std::string(path);
  for (const TreeFile& file : files_) {
    if (file.path == full) return file.bytes;
  }
  // No exact match, so look for a file beneath the path. With "viewer/index.html" in the tree,
  // "viewer" is a directory, but "view" is not, as an "e" follows it. The size test keeps the
  // index in range.
  for (const TreeFile& file : files_) {
    if (file.path.size() > full.size() && file.path.starts_with(full) && file.path[full.size()] == '/') {
      return base::Fail(base::Error::FromErrno("read", path, EISDIR));
    }
  }
  return base::Fail(base::Error::FromErrno("open", path, ENOENT));
}

FileTree BuiltinFiles() { return FileTree(BuiltinTreeFiles()); }

base::Status CopyViewerResourcesFromFS(const FileTree& tree, std::string_view sub, std::string_view dest) {
  auto view = tree.Sub(sub);
  if (!view) return base::Fail(base::Error::Wrap("sub fs " + std::string(sub), view.error()));
  return copyViewerFiles(
      [&](std::string_view name) -> base::Result<std::string> {
        auto bytes = view->ReadFile(name);
        if (!bytes) return base::Fail(bytes.error());
        return std::string(*bytes);
      },
      dest);
}

base::Status copyViewerFiles(const ViewerFileReader& read, std::string_view dest) {
  const std::string dest_path(dest);
  if (auto made = makeDirectories(dest_path); !made) {
    return base::Fail(base::Error::Wrap("create viewer dest " + dest_path, made.error()));
  }
  for (std::string_view name : kViewerFileNames) {
    const std::string target = base::JoinPath(dest, name);
    // Read before the target is opened, so a failed read leaves a file already there untouched.
    auto bytes = read(name);
    if (!bytes) return base::Fail(base::Error::Wrap("read viewer file " + std::string(name), bytes.error()));
    if (auto written = writeWholeFile(target, *bytes); !written) {
      return base::Fail(base::Error::Wrap("write viewer file " + target, written.error()));
    }
  }
  return {};
}

}  // namespace ruv::report
