#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ruv::base {

Result<File> File::OpenForReading(std::string_view path) {
  std::string p(path);
  // Opening a named pipe blocks until a writer comes, which may be never.
  // Without the wait a pipe that nobody writes reads as empty; reads block
  // again as usual once it is open.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  File file(fd, std::move(p), true);
  if (auto blocking = file.MakeBlocking(); !blocking) return Fail(blocking.error());
  return file;
}

Result<File> File::OpenNonBlocking(std::string_view path) {
  std::string p(path);
  return OpenNonBlockingAt(AT_FDCWD, p, p);
}

Result<File> File::OpenNonBlockingAt(int dir, const std::string& name, std::string path) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  return File(fd, std::move(path), true);
}

Result<File> File::OpenDirectory(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  return File(fd, std::move(p), true);
}

Result<File> File::Create(std::string_view path, mode_t perm) {
  std::string p(path);
  return CreateAt(AT_FDCWD, p, p, perm);
}

Result<File> File::CreateNew(std::string_view path, mode_t perm) {
  std::string p(path);
  return CreateNewAt(AT_FDCWD, p, p, perm);
}

Result<File> File::CreateAt(int dir, const std::string& name, std::string path, mode_t perm) {
  // Write-only and non-blocking, which a regular file never notices: a named
  // pipe that nobody reads then fails at opening ("no such device or
  // address") instead of swallowing the content into its own buffer, as a
  // pipe opened for reading too would, or waiting for ever once it is full.
  // A link at the name is never followed (O_NOFOLLOW): whoever may write in
  // the directory could otherwise plant one that makes the output overwrite
  // a file it leads to. What is opened is truncated only once it is known to
  // be a regular file, so that nothing else (a named pipe with a reader, a
  // device) is written into.
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, perm);
  if (fd < 0) {
    if (errno == ELOOP) return Fail(Error("open " + path + ": a symbolic link, which is not written through"));
    return Fail(Error::FromErrno("open", path, errno));
  }
  File file(fd, std::move(path), true);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(Error::FromErrno("stat", file.path(), errno));
  if (!S_ISREG(st.st_mode)) return Fail(Error("open " + file.path() + ": not a regular file"));
  if (::ftruncate(fd, 0) != 0) return Fail(Error::FromErrno("truncate", file.path(), errno));
  return file;
}

Result<File> File::CreateNewAt(int dir, const std::string& name, std::string path, mode_t perm) {
  // With O_EXCL nothing that is there already is opened, a named pipe
  // included, so no non-blocking mode is needed.
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perm);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  return File(fd, std::move(path), true);
}

Result<File> File::OpenDirectoryPath(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  return File(fd, std::move(p), true);
}

File File::Borrow(int fd, std::string name) { return File(fd, std::move(name), false); }

File File::Adopt(int fd, std::string path) { return File(fd, std::move(path), true); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), owned_(other.owned_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    owned_ = other.owned_;
  }
  return *this;
}

File::~File() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Status File::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("write", path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> File::Read(char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(Error::FromErrno("read", path_, errno));
  }
}

Result<size_t> File::ReadAt(char* buf, size_t size, uint64_t offset) const {
  return ReadFileAt(fd_, buf, size, offset, path_);
}

Result<size_t> ReadFileAt(int fd, char* buf, size_t size, uint64_t offset, std::string_view path) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buf + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::FromErrno("read", path, errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Status File::Close() {
  int fd = std::exchange(fd_, -1);
  if (!owned_ || fd < 0) return {};
  // Linux releases the descriptor even when close reports an error, so it is
  // never retried.
  if (::close(fd) != 0) return Fail(Error::FromErrno("close", path_, errno));
  return {};
}

Status File::MakeBlocking() {
  if (::fcntl(fd_, F_SETFL, 0) != 0) return Fail(Error::FromErrno("open", path_, errno));
  return {};
}

Result<std::string> ReadWholeFile(std::string_view path) {
  auto file = File::OpenForReading(path);
  if (!file) return Fail(file.error());
  std::string content;
  char buf[1 << 16];
  for (;;) {
    auto n = file->Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    content.append(buf, *n);
  }
  return content;
}

}  // namespace ruv::base
