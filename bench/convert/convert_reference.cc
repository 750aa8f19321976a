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

#include "../reference_io.h"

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
    ok = ruv::bench::ReadWhole(root + "/" + std::string(log)) &&
         ruv::bench::WriteFileOfSize(root + "/" + output, size->second) && ok;
  }
  ::closedir(dir);
  if (!ok) std::fprintf(stderr, "convert_reference: a file could not be read or written\n");
  return ok ? 0 : 1;
}
