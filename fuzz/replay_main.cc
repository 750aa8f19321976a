// Runs a fuzz target once on every file of the folders (or files) it is
// given, in name order, so that the seed corpus and the inputs of past crashes
// run as ordinary tests in builds without libFuzzer. A target signals a
// failed check by aborting, which fails the test. A folder that does not
// exist is passed over, since a target may have no regressions yet; running
// no input at all is an error, because it means the corpus was not found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files to run for one argument: the file itself, or a folder's regular
// files in name order.
std::vector<fs::path> inputsOf(const fs::path& arg, std::error_code& ec) {
  std::vector<fs::path> inputs;
  const fs::file_status status = fs::status(arg, ec);
  if (status.type() == fs::file_type::not_found) ec.clear();
  if (ec || !fs::is_directory(status)) {
    if (fs::is_regular_file(status)) inputs.push_back(arg);
    return inputs;
  }
  for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) inputs.push_back(it->path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool readFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  size_t runs = 0;
  std::string bytes;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    const std::vector<fs::path> inputs = inputsOf(argv[i], ec);
    if (ec) {
      std::fprintf(stderr, "replay: listing %s: %s\n", argv[i], ec.message().c_str());
      return 1;
    }
    for (const fs::path& input : inputs) {
      if (!readFile(input, bytes)) {
        std::fprintf(stderr, "replay: reading %s failed\n", input.c_str());
        return 1;
      }
      // Printed first, so that the input of a failed check is named.
      std::fprintf(stderr, "replay: %s\n", input.c_str());
      // A copy of exactly the input's size, so the sanitizers catch a read
      // past its end as they would under libFuzzer.
      std::vector<uint8_t> data(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++runs;
    }
  }
  if (runs == 0) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 1;
  }
  std::fprintf(stderr, "replay: %zu inputs ran\n", runs);
  return 0;
}
