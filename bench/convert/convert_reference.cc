// The limit for `ruv convert`: the same file-system work done as plainly as
// one process can. Lists the directory and, for every NAME.events in it,
// reads the log whole through one reused 1 MiB buffer and writes NAME.json
// beside it in 1 MiB writes, as large as convert writes it.
//
// usage: convert_reference DIR SIZES
// SIZES holds one line "NAME.json BYTES" per output, taken from a convert
// run; outputs it does not name are skipped.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>

namespace {

constexpr size_t kBufferBytes = 1 << 20;
char buffer[kBufferBytes];

bool readWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, kBufferBytes)) > 0) {
  }
  ::close(fd);
  return n == 0;
}

bool writeFile(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && size > 0) {
    const size_t chunk = size < kBufferBytes ? size : kBufferBytes;
    ok = ::write(fd, buffer, chunk) == static_cast<ssize_t>(chunk);
    size -= chunk;
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert_reference DIR SIZES\n");
    return 2;
  }
  std::unordered_map<std::string, size_t> sizes;
  std::ifstream list(argv[2]);
  std::string name;
  size_t bytes = 0;
  while (list >> name >> bytes) sizes.emplace(name, bytes);

  const std::string root = argv[1];
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr std::string_view kSuffix = ".events";
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view log = entry->d_name;
    if (!log.ends_with(kSuffix)) continue;
    const std::string output = std::string(log.substr(0, log.size() - kSuffix.size())) + ".json";
    const auto size = sizes.find(output);
    if (size == sizes.end()) continue;
    ok = readWhole(root + "/" + std::string(log)) && writeFile(root + "/" + output, size->second) && ok;
  }
  ::closedir(dir);
  if (!ok) std::fprintf(stderr, "convert_reference: a file could not be read or written\n");
  return ok ? 0 : 1;
}
