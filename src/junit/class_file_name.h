// The file name of a class's per-class JSON file in a module directory.
#pragma once

#include <string>
#include <string_view>

namespace ruv::junit {

// Longest file name the file systems in use accept, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// "PACKAGE.CLASS.json", or "CLASS.json" for an empty package, with every
// byte that cannot or should not stand in a file name escaped as "%XX":
// "%", "/", "~", control characters, bytes that are not UTF-8, and "." in
// the class name, so the last unescaped "." parts package from class and no
// two classes share a name. A name longer than kMaxFileNameBytes is cut
// and ends in "~" and a hash of package and class instead; only such names
// hold an unescaped "~". The name is never "." or "..", and holds no "/".
std::string ClassFileName(std::string_view package, std::string_view className);

// The name a run gives the n-th class (n from 2) whose cut name is
// file_name, a ClassFileName that holds "~": "~N" before ".json", the
// names before the hash cut further so that it fits kMaxFileNameBytes.
std::string NumberedClassFileName(std::string_view file_name, int n);

// Whether name is a name a run gives the class's file: ClassFileName, or a
// NumberedClassFileName of it where that name is cut.
bool IsClassFileNameOf(std::string_view name, std::string_view package, std::string_view className);

}  // namespace ruv::junit
