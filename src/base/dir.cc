/*
 * Reads a directory through one stream, turning each record into a name and a kind, and sorts the
 * names before returning them. The kind comes from the record where the file system fills it in,
 * and from a separate stat of the entry otherwise. A failure to open or read returns an error in
 * place of the entries gathered so far.
 */
#include "base/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace ruv::base {
namespace {

EntryKind kindFromDirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::kFile;
    case DT_DIR: return EntryKind::kDirectory;
    case DT_LNK: return EntryKind::kSymlink;
    default: return EntryKind::kOther;
  }
}

EntryKind kindFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::vector<DirEntry>> ListDir(std::string_view dir) {
  std::string path(dir.empty() ? "." : dir);
  std::unique_ptr<DIR, DirCloser> handle(::opendir(path.c_str()));
  if (!handle) return Fail(Error::FromErrno("open", dir, errno));
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* ent = ::readdir(handle.get());
    if (ent == nullptr) {
      if (errno != 0) return Fail(Error::FromErrno("readdir", dir, errno));
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = kindFromDirent(ent->d_type);
    if (ent->d_type == DT_UNKNOWN) {
      // Some file systems leave the type out of the listing; ask without following links.
      struct stat st;
      // When this fails, for instance because the entry has been removed meanwhile, the kind stays
      // kOther and the listing goes on.
      if (::fstatat(::dirfd(handle.get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        kind = kindFromMode(st.st_mode);
      }
    }
    entries.push_back({std::string(name), kind});
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace ruv::base
