// Lexical path cleaning on arbitrary bytes (two paths, split at the first
// NUL byte). A cleaned path is a fixed point, keeps whether it was rooted,
// never climbs above "/" when rooted, and equals what a plain stack of
// elements gives; joining is cleaning the two joined with "/"; the last
// element has no slash in it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "check.h"

namespace {

using ruv::base::CleanPath;

// Cleaning as the rules state it, element by element.
std::string modelClean(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view elem = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (elem.empty() || elem == ".") continue;
    if (elem == ".." && !elements.empty() && elements.back() != "..") {
      elements.pop_back();
    } else if (elem != ".." || !rooted) {
      elements.push_back(elem);
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(elements[i]);
  }
  return out.empty() ? "." : out;
}

bool hasParentElement(std::string_view path) {
  while (!path.empty()) {
    const size_t slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return false;
}

// Whether path names root or something below it.
bool within(std::string_view path, std::string_view root) {
  if (root == ".") return !path.starts_with('/') && !hasParentElement(path);
  if (root == "/") return path.starts_with('/');
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

void checkClean(std::string_view path) {
  const std::string clean = CleanPath(path);
  FUZZ_CHECK_EQ(clean, modelClean(path));
  FUZZ_CHECK_EQ(CleanPath(clean), clean);
  FUZZ_CHECK(clean.starts_with('/') == path.starts_with('/'));
  FUZZ_CHECK(clean.find("//") == std::string::npos);
  FUZZ_CHECK(clean == "/" || !clean.ends_with('/'));
  if (clean.starts_with('/')) FUZZ_CHECK(!hasParentElement(clean));
  const std::string base = ruv::base::BasePath(path);
  FUZZ_CHECK(base == "/" || base.find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view dir = input.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  checkClean(dir);
  checkClean(name);

  const std::string joined = ruv::base::JoinPath(dir, name);
  if (dir.empty() && name.empty()) {
    FUZZ_CHECK(joined.empty());
  } else if (dir.empty() || name.empty()) {
    FUZZ_CHECK_EQ(joined, CleanPath(dir.empty() ? name : dir));
  } else {
    FUZZ_CHECK_EQ(joined, CleanPath(std::string(dir) + "/" + std::string(name)));
  }
  // A name cleaned as a rooted path, the way a server maps request paths,
  // stays inside the folder it is joined to, whatever the folder (an empty
  // folder is none: the name stays rooted).
  const std::string rooted = CleanPath("/" + std::string(name));
  const std::string inside = ruv::base::JoinPath(dir, rooted);
  if (!dir.empty() && !within(inside, CleanPath(dir))) FUZZ_CHECK_EQ(inside, CleanPath(dir) + " or below");
  return 0;
}
