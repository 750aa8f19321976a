// The limit for `ruv report`: the same file-system work done as plainly as
// one process can. Lists the report directory and every module directory,
// reads every per-class file whole through one reused 1 MiB buffer, then
// writes files of the given sizes in 1 MiB writes, as many as the report
// writes and as large.
//
// usage: report_reference DIR OUT_DIR SIZE...
// The outputs are OUT_DIR/reference.N, so the report directory's own
// outputs stay as the report wrote them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../reference_io.h"

namespace {

bool isDirectory(const std::string& path, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads every ".json" entry of a module directory that is not a directory.
bool readModule(const std::string& module) {
  DIR* dir = ::opendir(module.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const std::string path = module + "/" + name;
    if (isDirectory(path, entry)) continue;
    ok = ruv::bench::ReadWhole(path) && ok;
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: report_reference DIR OUT_DIR SIZE...\n");
    return 2;
  }
  const std::string root = argv[1];
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = root + "/" + entry->d_name;
    if (isDirectory(path, entry)) ok = readModule(path) && ok;
  }
  ::closedir(dir);
  for (int i = 3; i < argc; ++i) {
    ok = ruv::bench::WriteFileOfSize(std::string(argv[2]) + "/reference." + std::to_string(i - 3),
                                     std::strtoull(argv[i], nullptr, 10)) &&
         ok;
  }
  if (!ok) std::fprintf(stderr, "report_reference: a file could not be read or written\n");
  return ok ? 0 : 1;
}
