/*
 * Creates temporary files and directories under recognisable names and removes those whose run has
 * ended, with an flock on each entry as the only sign that it is in use. A creator makes an entry,
 * locks it, and starts again with a new name if a cleaner removed it in between. The cleaners list
 * a directory, pick entries by kind and name, and unlink one only while holding its lock
 * themselves. Neither side keeps state in the process, so separate runs coordinate through the
 * file system alone. Failures to create are returned as errors, while cleaning skips whatever it
 * cannot open, lock or remove.
 */
#include "base/temporary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "base/dir.h"
#include "base/path.h"

namespace ruv::base {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp-";
constexpr size_t kRandomChars = 6;  // what mkstemp and mkdtemp put for XXXXXX

bool isRandomTail(std::string_view tail) {
  if (tail.size() != kRandomChars) return false;
  for (char c : tail) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Takes the lock on an entry just made. A cleaning run may have seen the
// entry between its making and this lock, found it unheld and removed it:
// then the entry has no links left and false asks for another.
Result<bool> lockFresh(const File& handle) {
  // Waits for the lock, since a cleaner may hold it briefly; a signal that interrupts the wait
  // only restarts it.
  while (::flock(handle.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) return Fail(Error::FromErrno("lock", handle.path(), errno));
  }
  struct stat st {};
  if (::fstat(handle.fd(), &st) != 0) return Fail(Error::FromErrno("stat", handle.path(), errno));
  return st.st_nlink > 0;
}

// Opens dir/name without following a link and takes its lock without
// waiting: an open file when nobody holds it and it is still the entry of
// that name, so that what is removed is what was found unheld.
std::optional<File> openUnheld(int dir, const std::string& name, int flags) {
  // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since it was listed.
  const int fd = ::openat(dir, name.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  File file = File::Adopt(fd, name);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  struct stat held {
  }, named{};
  // The name may have been removed or given to another entry between the open and the lock, so the
  // device and inode behind the descriptor are compared with those the name has now.
  if (::fstat(fd, &held) != 0 || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return std::nullopt;
  return file;
}

// A directory's entries, with the directory open to name them by; nothing
// when either fails, as there is then nothing to clean.
struct Listing {
  std::vector<DirEntry> entries;
  File dir;
};

std::optional<Listing> listForCleaning(std::string_view dir) {
  // An empty dir stands for the current directory, matching JoinPath, which then yields the bare
  // name.
  const std::string path(dir.empty() ? "." : dir);
  auto entries = ListDir(path);
  if (!entries) return std::nullopt;
  auto opened = File::OpenDirectoryPath(path);
  if (!opened) return std::nullopt;
  return Listing{std::move(*entries), std::move(*opened)};
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  if (name.starts_with(kStagingPrefix)) return isRandomTail(name.substr(kStagingPrefix.size()));
  // The least is 2 + 5 + 6 = 13, as in ".a.tmp-Ab12Z9"; the check also keeps the subtraction for
  // tail below from wrapping.
  const size_t least = 2 + kTemporarySuffix.size() + kRandomChars;  // ".N" and the rest
  if (name.size() < least || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - kRandomChars - kTemporarySuffix.size());
  return tail.starts_with(kTemporarySuffix) && isRandomTail(tail.substr(kTemporarySuffix.size()));
}

Result<Temporary> CreateTemporaryFile(std::string_view dir, std::string_view name) {
  const std::string pattern = JoinPath(dir, "." + std::string(name) + std::string(kTemporarySuffix) + "XXXXXX");
  for (;;) {
    // mkostemp overwrites the X's in place, so each attempt needs a fresh copy of the pattern.
    std::string path = pattern;
    // The lock belongs to the open file description, so without O_CLOEXEC a program started from
    // here could inherit it and keep it held after this run ends.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return Fail(Error::FromErrno("creating", pattern, errno));
    Temporary made{File::Adopt(fd, path), path};
    auto fresh = lockFresh(made.handle);
    if (!fresh) {
      ::unlink(path.c_str());
      return Fail(std::move(fresh.error()));
    }
    if (*fresh) return made;
  }
}

Result<Temporary> CreateStagingDir(std::string_view dir) {
  const std::string pattern = JoinPath(dir, std::string(kStagingPrefix) + "XXXXXX");
  for (;;) {
    std::string path = pattern;
    if (::mkdtemp(path.data()) == nullptr) {
      const int errnum = errno;
      return Fail(Error(ErrnoText(errnum), errnum));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Saved first, because rmdir may change errno.
      const int errnum = errno;
      ::rmdir(path.c_str());
      return Fail(Error(ErrnoText(errnum), errnum));
    }
    Temporary made{File::Adopt(fd, path), path};
    auto fresh = lockFresh(made.handle);
    if (!fresh) {
      ::rmdir(path.c_str());
      return Fail(std::move(fresh.error()));
    }
    if (*fresh) return made;
  }
}

size_t RemoveLeftoverFiles(std::string_view dir, std::string_view name) {
  const std::string prefix = "." + std::string(name) + std::string(kTemporarySuffix);
  auto listed = listForCleaning(dir);
  if (!listed) return 0;
  const int dir_fd = listed->dir.fd();
  size_t removed = 0;
  for (const DirEntry& entry : listed->entries) {
    if (entry.kind != EntryKind::kFile || !entry.name.starts_with(prefix)) continue;
    // The prefix alone is not enough: for name "a", ".a.tmp-b.tmp-Ab12Z9" also starts with
    // ".a.tmp-", but leaves 12 characters instead of six and belongs to "a.tmp-b".
    if (!isRandomTail(std::string_view(entry.name).substr(prefix.size()))) continue;
    auto unheld = openUnheld(dir_fd, entry.name, 0);
    // unheld stays open across the unlink, so a creator waiting for this lock gets it only
    // afterwards, finds no links left and makes another entry.
    if (unheld && ::unlinkat(dir_fd, entry.name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

size_t RemoveLeftoverFilesOf(std::string_view dir, const std::function<bool(std::string_view name)>& is_name) {
  auto listed = listForCleaning(dir);
  if (!listed) return 0;
  const int dir_fd = listed->dir.fd();
  size_t removed = 0;
  for (const DirEntry& entry : listed->entries) {
    const std::string_view name = entry.name;
    // IsTemporaryName accepts staging names too, and those hold no NAME to cut out below.
    if (entry.kind != EntryKind::kFile || name.starts_with(kStagingPrefix) || !IsTemporaryName(name)) continue;
    // Drops the leading dot and the last 11 characters: ".a.tmp-Ab12Z9" gives "a".
    if (!is_name(name.substr(1, name.size() - 1 - kTemporarySuffix.size() - kRandomChars))) continue;
    auto unheld = openUnheld(dir_fd, entry.name, 0);
    if (unheld && ::unlinkat(dir_fd, entry.name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

size_t RemoveLeftoverStagingDirs(std::string_view dir) {
  auto listed = listForCleaning(dir);
  if (!listed) return 0;
  const int dir_fd = listed->dir.fd();
  size_t removed = 0;
  for (const DirEntry& entry : listed->entries) {
    if (entry.kind != EntryKind::kDirectory || !entry.name.starts_with(kStagingPrefix)) continue;
    if (!IsTemporaryName(entry.name)) continue;
    auto unheld = openUnheld(dir_fd, entry.name, O_DIRECTORY);
    if (!unheld) continue;
    auto inside = ListDir(JoinPath(dir, entry.name));
    if (!inside) continue;
    // Everything is checked before the first unlink, so a directory holding anything but plain
    // files keeps all its contents.
    bool only_files = true;
    for (const DirEntry& staged : *inside) only_files = only_files && staged.kind == EntryKind::kFile;
    if (!only_files) continue;
    for (const DirEntry& staged : *inside) ::unlinkat(unheld->fd(), staged.name.c_str(), 0);
    // Removing the directory fails if something is still in it, and it is then not counted.
    if (::unlinkat(dir_fd, entry.name.c_str(), AT_REMOVEDIR) == 0) ++removed;
  }
  return removed;
}

mode_t CurrentUmask() {
  if (auto status = ReadWholeFile("/proc/self/status")) {
    // The leading newline ties the match to the start of a line; the value is octal, so "0022"
    // reads as 18.
    constexpr std::string_view kField = "\nUmask:\t";
    if (const size_t at = status->find(kField); at != std::string::npos) {
      const char* first = status->data() + at + kField.size();
      unsigned mask = 0;
      const auto [end, ec] = std::from_chars(first, status->data() + status->size(), mask, 8);
      if (ec == std::errc() && end != first) return static_cast<mode_t>(mask & 0777);
    }
  }
  // No /proc (a chroot without it): the one way left.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace ruv::base
