// Runs the built ruv binary and captures what it does, for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ruv::testing {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs the ruv binary under test with args in the directory cwd and waits
// for it. Standard input is empty.
ProcessResult RunRuv(const std::vector<std::string>& args, const std::filesystem::path& cwd = ".");

// Runs any program (argv[0] looked up in PATH) the same way.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd = ".");

// The bytes of a file; fails the test when it cannot be read.
std::string ReadPath(const std::filesystem::path& path);

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes content to the relative path, creating parent directories.
  void WriteFile(const std::string& relative, const std::string& content) const;
  // The content of the relative path; fails the test when it cannot be read.
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace ruv::testing
