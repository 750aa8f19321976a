/*
 * Reads and writes whole files, reporting stream errors as test failures that do not stop the
 * test, and manages a directory that lives as long as its TempDir. The TempDir methods join a
 * relative path to that directory and mostly pass it on to the free functions.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace ruv::testing {

namespace fs = std::filesystem;

std::string ReadPath(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> ReadTree(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Follows a link to a regular file and stores the target's bytes; empty directories leave no
    // entry.
    if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), dir).string()] = ReadPath(entry.path());
  }
  return files;
}

void WritePath(const fs::path& path, std::string_view content) {
  // A bare file name has no parent to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "ruv-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Runs before increment enters the directory, which needs these permissions. Links are left
    // out because permissions would change their target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // The iteration does not visit the root itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::WriteFile(const std::string& relative, std::string_view content) const {
  WritePath(path_ / relative, content);
}

std::string TempDir::ReadFile(const std::string& relative) const { return ReadPath(path_ / relative); }

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status looks at the link, not at its target.
  return fs::exists(fs::symlink_status(path_ / relative, ec));
}

}  // namespace ruv::testing
