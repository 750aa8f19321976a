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

#include "../reference_io.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: import_reference FILE.xml OUTDIR SIZES\n");
    return 2;
  }
  std::vector<size_t> sizes;
  std::ifstream list(argv[3]);
  for (size_t size; list >> size;) sizes.push_back(size);
  if (!ruv::bench::ReadWhole(argv[1])) return 1;
  ::mkdir(argv[2], 0777);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = std::string(argv[2]) + "/" + std::to_string(i) + ".json";
    if (!ruv::bench::WriteFileOfSize(path, sizes[i])) return 1;
  }
  return 0;
}
