// The mapping of a request target to a file under the served root, on any
// bytes as the target, under roots absolute and relative. A mapped target
// names a clean path that never climbs above "/", the file is the root
// joined with it and so never leaves the root, and percent-encoding the
// decoded path again maps back to the same file. A target is refused only
// for a form other than origin, absolute or asterisk, or a broken escape.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/path.h"
#include "check.h"
#include "serve/static_handler.h"

namespace {

using ruv::base::CleanPath;
using ruv::base::JoinPath;

// Whether file lies inside the cleaned root (or is the root).
bool inside(const std::string& root, const std::string& file) {
  if (root == ".") return file != ".." && !file.starts_with("../");
  if (root == "/") return file.starts_with('/');
  return file == root || file.starts_with(root + "/");
}

bool hasBrokenEscape(std::string_view s) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])) return true;
    i += 2;
  }
  return false;
}

void check(std::string_view root, std::string_view target) {
  const auto mapped = ruv::serve::MapTarget(root, target);
  const bool origin_form = target.starts_with('/');
  const bool absolute_form = !origin_form && target.find("://") != std::string_view::npos && !target.starts_with("://");
  if (origin_form && !hasBrokenEscape(target.substr(0, target.find('?')))) FUZZ_CHECK(mapped.has_value());
  if (!mapped) {
    FUZZ_CHECK((!origin_form && !absolute_form && target != "*") || hasBrokenEscape(target));
    return;
  }
  FUZZ_CHECK(mapped->request_path.starts_with('/'));
  FUZZ_CHECK(mapped->name.starts_with('/'));
  FUZZ_CHECK_EQ(CleanPath(mapped->name), mapped->name);
  FUZZ_CHECK(mapped->name.find("/../") == std::string::npos && !mapped->name.ends_with("/.."));
  FUZZ_CHECK_EQ(mapped->name, CleanPath(mapped->request_path));
  FUZZ_CHECK_EQ(mapped->file, JoinPath(root, mapped->name));
  FUZZ_CHECK(inside(CleanPath(root), mapped->file));

  const auto again = ruv::serve::MapTarget(root, ruv::serve::EscapePath(mapped->request_path));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK_EQ(again->request_path, mapped->request_path);
  FUZZ_CHECK_EQ(again->query, "");
  FUZZ_CHECK_EQ(again->file, mapped->file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  for (std::string_view root : {"/srv/report", "report", "report/", ".", "/", "../up"}) check(root, target);
  return 0;
}
