// Helpers for the tests that compare runs on several threads with a run on
// one: the binary run with RUV_THREADS pinned, and whole trees compared.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ruv_process.h"

namespace ruv::testing {

// Every regular file under root, by relative path, with its bytes.
inline std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root) {
  std::map<std::string, std::string> all;
  for (const std::filesystem::directory_entry& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) all[std::filesystem::relative(e.path(), root).string()] = ReadPath(e.path());
  }
  return all;
}

// Runs ruv with args in cwd and RUV_THREADS set to threads, or unset when
// threads is empty (one thread per processor).
inline ProcessResult RunRuvOnThreads(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                     const std::string& threads) {
  if (threads.empty()) {
    ::unsetenv("RUV_THREADS");
  } else {
    ::setenv("RUV_THREADS", threads.c_str(), 1);
  }
  ProcessResult result = RunRuv(args, cwd);
  ::unsetenv("RUV_THREADS");
  return result;
}

}  // namespace ruv::testing
