// The file work of the limit references: whole reads and sized writes
// through one reused 1 MiB buffer, with nothing else in between, so that a
// command's time can be set beside the least any program must spend on the
// same bytes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace ruv::bench {

inline constexpr size_t kReferenceBufferBytes = 1 << 20;

inline char* referenceBuffer() {
  static char buffer[kReferenceBufferBytes];
  return buffer;
}

// Reads the file at path to its end; false when it cannot be opened or read.
inline bool ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = 0;
  while ((n = ::read(fd, referenceBuffer(), kReferenceBufferBytes)) > 0) {
  }
  ::close(fd);
  return n == 0;
}

// Creates or truncates path and writes size bytes to it in 1 MiB writes.
inline bool WriteFileOfSize(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && size > 0) {
    const size_t chunk = size < kReferenceBufferBytes ? size : kReferenceBufferBytes;
    ok = ::write(fd, referenceBuffer(), chunk) == static_cast<ssize_t>(chunk);
    size -= chunk;
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace ruv::bench
