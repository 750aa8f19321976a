/*
 * Treats paths as plain text. Cleaning copies one element at a time into an output that is itself
 * clean after each step, and joining ends in the same cleaning, while taking the last element
 * leaves the rest of the path unexamined.
 */
#include "base/path.h"

namespace ruv::base {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // Where ".." may stop backtracking: just after the root, or after leading
  // ".." elements of a relative path, which cannot be folded.
  size_t floor = out.size();
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view elem = path.substr(i, end - i);
    i = end;
    if (elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        size_t cut = out.rfind('/');
        // Drops the last element with the slash before it: "a/b" has cut 1 and leaves "a". For
        // "/a" cut is 0, below floor 1, so the root slash stays.
        out.resize(cut == std::string::npos || cut < floor ? floor : cut);
        continue;
      }
      if (rooted) continue;  // ".." at the root stays at the root
      if (!out.empty()) out.push_back('/');
      out += "..";
      // Raising the floor protects the ".." just written: after "../.." it is 5, so another ".."
      // is appended instead of removing one.
      floor = out.size();
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out.push_back('/');
    out.append(elem);
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined.push_back('/');
  joined.append(name);
  return CleanPath(joined);
}

std::string BasePath(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

}  // namespace ruv::base
