// The reference for timing `ruv import`: the same input and output without
// any parsing. Reads the XML file through one reused buffer, then writes as
// many files of the same sizes as the import wrote, from that buffer.
//
// usage: import_reference FILE.xml OUTDIR SIZES
// SIZES holds the size of every file the import wrote, one a line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kBuffer = 1 << 20;

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: import_reference FILE.xml OUTDIR SIZES\n");
    return 2;
  }
  std::vector<size_t> sizes;
  std::ifstream list(argv[3]);
  for (size_t size; list >> size;) sizes.push_back(size);
  std::vector<char> buf(kBuffer, 'x');
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  ssize_t n;
  while ((n = ::read(in, buf.data(), buf.size())) > 0) {
  }
  ::close(in);
  if (n < 0) return 1;
  ::mkdir(argv[2], 0777);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = std::string(argv[2]) + "/" + std::to_string(i) + ".json";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    size_t left = sizes[i];
    while (left > 0) {
      const size_t chunk = left < buf.size() ? left : buf.size();
      if (!writeAll(out, buf.data(), chunk)) return 1;
      left -= chunk;
    }
    if (::close(out) != 0) return 1;
  }
  return 0;
}
