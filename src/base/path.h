// Lexical path operations on "/"-separated byte strings; the disk is never consulted.
#pragma once

#include <string>
#include <string_view>

namespace ruv::base {

// The shortest equivalent path: repeated slashes and "." elements dropped,
// ".." folded into the element before it (never above a leading "/"), no
// trailing slash. The empty path cleans to ".".
std::string CleanPath(std::string_view path);

// The non-empty arguments joined with "/" and cleaned; "" when both are empty.
std::string JoinPath(std::string_view dir, std::string_view name);

// The last element of the path, trailing slashes ignored: "a/b/" gives "b",
// "" gives "." and "///" gives "/".
std::string BasePath(std::string_view path);

}  // namespace ruv::base
