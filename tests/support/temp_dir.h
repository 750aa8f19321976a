// Temporary directories and whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ruv::testing {

// The bytes of a file; fails the test when it cannot be read.
std::string ReadPath(const std::filesystem::path& path);

// Writes content to path, creating its parent directories.
void WritePath(const std::filesystem::path& path, std::string_view content);

// Every regular file under dir, by its path relative to dir, with its bytes;
// empty when dir does not exist.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& dir);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// on destruction, read-only subdirectories included.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The relative path inside the directory, as a string.
  std::string Path(const std::string& relative) const { return (path_ / relative).string(); }
  // Writes content to the relative path, creating parent directories.
  void WriteFile(const std::string& relative, std::string_view content) const;
  // The content of the relative path; fails the test when it cannot be read.
  std::string ReadFile(const std::string& relative) const;
  // Whether the relative path names anything (a dangling link included).
  bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace ruv::testing
