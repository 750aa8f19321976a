// Directory listings sorted by name, with entry kinds as the directory reports them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ruv::base {

// The kind of an entry as seen without following symbolic links.
enum class EntryKind { kFile, kDirectory, kSymlink, kOther };

struct DirEntry {
  std::string name;
  EntryKind kind;
};

// Whether path names a directory, following symbolic links; false when it
// cannot be looked at.
bool IsDirectory(const std::string& path);

// Every entry of the directory except "." and "..", sorted by name comparing
// bytes. Errors read "open DIR: reason" (or "readdir DIR: reason").
Result<std::vector<DirEntry>> ListDir(std::string_view dir);

}  // namespace ruv::base
