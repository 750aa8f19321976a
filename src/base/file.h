// A move-only file descriptor: unbuffered reads and writes, explicit close.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace ruv::base {

// How many files the threads of one command hold open at most for reading
// in parallel, and again at most for reading ahead, whatever the thread
// count: far below the usual limit of 1,024 descriptors a process, and
// within a tight one of 64.
inline constexpr unsigned kMostOpenFiles = 16;

class File : public ByteSink, public ByteSource {
 public:
  // Opens an existing file for reading without waiting for a named pipe's
  // writer. Errors read "open PATH: reason".
  static Result<File> OpenForReading(std::string_view path);
  // Opens for reading and stays non-blocking, so that neither opening nor
  // reading ever waits: for callers that read regular files only (by
  // offset) and refuse anything else once they have looked at it. Errors
  // read "open PATH: reason".
  static Result<File> OpenNonBlocking(std::string_view path);
  // OpenNonBlocking for name relative to the open directory dir (AT_FDCWD:
  // the working directory); path names the file in messages.
  static Result<File> OpenNonBlockingAt(int dir, const std::string& name, std::string path);
  // Opens a directory to open its files by name (OpenNonBlockingAt with
  // its fd()). Errors read "open PATH: reason".
  static Result<File> OpenDirectory(std::string_view path);
  // Opens for writing, creating with perm (before the umask) or truncating;
  // writes never wait. Errors read "open PATH: reason".
  static Result<File> Create(std::string_view path, mode_t perm = 0666);
  // Creates a file that must not exist yet (nor a link of that name), for
  // writing. Errors read "open PATH: reason" (EEXIST when it exists).
  static Result<File> CreateNew(std::string_view path, mode_t perm = 0666);
  // Create and CreateNew for name relative to the directory open as dir
  // (AT_FDCWD: the working directory), which saves the kernel walking
  // the whole path for every file; path names the file in messages.
  // CreateAt follows no link at the name and truncates only a regular
  // file: a link there fails with "open PATH: a symbolic link, which is not
  // written through", anything else that is no regular file with "open
  // PATH: not a regular file", and nothing is written to either.
  static Result<File> CreateAt(int dir, const std::string& name, std::string path, mode_t perm = 0666);
  static Result<File> CreateNewAt(int dir, const std::string& name, std::string path, mode_t perm = 0666);
  // Opens a directory only to name files relative to it (CreateAt and the
  // like), which needs no permission to read it. Errors read "open PATH:
  // reason".
  static Result<File> OpenDirectoryPath(std::string_view path);
  // Wraps a descriptor the caller does not want closed (standard streams).
  static File Borrow(int fd, std::string name);
  // Takes over a descriptor opened elsewhere (mkstemp), closing it in turn.
  static File Adopt(int fd, std::string path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes silently if still open; call Close() to learn of failures.
  ~File() override;

  Status Write(std::string_view bytes) override;
  Result<size_t> Read(char* buf, size_t size) override;
  // ReadFileAt for this file, its errors naming its path.
  Result<size_t> ReadAt(char* buf, size_t size, uint64_t offset) const;
  Status Close();
  // Leaves the non-blocking mode that opening set, so that reads wait as
  // usual (a named pipe's for its writer). Errors read "open PATH: reason".
  Status MakeBlocking();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  File(int fd, std::string path, bool owned) : fd_(fd), path_(std::move(path)), owned_(owned) {}

  int fd_ = -1;
  std::string path_;
  bool owned_ = true;
};

// Reads size bytes from offset of the file open as fd into buf, or fewer
// where the file ends first; the descriptor's own offset is left alone, so
// that several threads may read one open file at once. Errors read "read
// PATH: reason", with path as given.
Result<size_t> ReadFileAt(int fd, char* buf, size_t size, uint64_t offset, std::string_view path);

// Reads a whole file into memory.
Result<std::string> ReadWholeFile(std::string_view path);

// The bytes of a file read already, then the rest of the file: a decoder
// meets the same stream, and the same errors, as if it read the file itself.
// head and file must outlive the source.
class ReadOnSource : public ByteSource {
 public:
  ReadOnSource(std::string_view head, File& file) : head_(head), file_(file) {}
  Result<size_t> Read(char* buf, size_t size) override {
    if (head_.empty()) return file_.Read(buf, size);
    const size_t n = head_.copy(buf, size);
    head_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view head_;
  File& file_;
};

}  // namespace ruv::base
