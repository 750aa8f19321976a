// The temporary files and directories ruv makes beside what it replaces:
// names that say what they are, created so that nobody can plant a link in
// their place, and locked while their run lives, so that a later run on the
// same place removes those a killed run left and never one still in use.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace ruv::base {

// An import's staging directory in a module directory: the prefix, then six
// letters or digits.
inline constexpr std::string_view kStagingPrefix = ".import-";

// Whether name is one that CreateTemporaryFile or CreateStagingDir gives:
// ".NAME.tmp-XXXXXX" or ".import-XXXXXX", each X a letter or digit. The
// server keeps such names out of its listings and answers.
bool IsTemporaryName(std::string_view name);

// A temporary file or directory, open and locked (flock, exclusive) for as
// long as handle stays open. Closing the handle, or the process ending,
// releases the lock; the entry itself stays until its owner renames or
// removes it.
struct Temporary {
  File handle;       // the file for writing, or the directory read-only
  std::string path;  // dir joined with name
};

// Creates ".NAME.tmp-XXXXXX" in dir, for the file that is to replace
// dir/NAME: a name nobody can guess, made with O_EXCL so that no link of
// that name is followed, permission bits 0600 until the caller sets them.
// Errors read "creating PATH: reason", PATH as ".NAME.tmp-XXXXXX" in dir.
Result<Temporary> CreateTemporaryFile(std::string_view dir, std::string_view name);

// Creates ".import-XXXXXX" in dir, permission bits 0700. Errors carry the
// reason alone ("permission denied"), with its errno: the name means
// nothing to the user.
Result<Temporary> CreateStagingDir(std::string_view dir);

// Removes the ".NAME.tmp-XXXXXX" files in dir that no live run holds:
// what a killed run left beside dir/NAME. Returns how many went; entries
// that cannot be looked at or removed are left as they are.
size_t RemoveLeftoverFiles(std::string_view dir, std::string_view name);

// The same for every NAME that is_name holds true, in one listing of dir:
// for a family of names too large to list dir once for each.
size_t RemoveLeftoverFilesOf(std::string_view dir, const std::function<bool(std::string_view name)>& is_name);

// Removes the staging directories in dir that no live run holds, with the
// plain files in them (a spool, staged class files); one that holds
// anything else is left. Returns how many went.
size_t RemoveLeftoverStagingDirs(std::string_view dir);

// The process's umask, for the permission bits of a file that takes the
// place of another through a temporary one. Read from the kernel's account
// of the process rather than set and put back, which would change it for a
// moment for every thread.
mode_t CurrentUmask();

}  // namespace ruv::base
