// The static handler on any request: the first line of the input is the
// request target, each further line a header "Name: value" ("Method: HEAD"
// sets the method). The handler maps the percent-decoded, cleaned target to a
// file under its root, so it runs here against a small tree whose neighbours
// outside the root (a file, and a folder whose name begins with the root's)
// hold the word "outside", which no answer may ever carry, not through the
// links in the root that lead there nor from a staging directory ruv left in
// it. Answers are also held to their own framing: the body has the length
// the headers give, and a redirect stays relative.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/verb.hpp>

#include "check.h"
#include "serve/static_handler.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

constexpr std::string_view kOutside = "outside";

void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  FUZZ_CHECK(out.good());
}

// The handlers to try, all on one tree: rooted by an absolute path, and by a
// relative one from the working directory, with a trailing slash.
const std::vector<ruv::serve::StaticHandler>& handlers() {
  static const std::vector<ruv::serve::StaticHandler> all = [] {
    // Under $TMPDIR when it is set, like every other temporary folder.
    std::string dir = (std::filesystem::temp_directory_path() / "ruv-fuzz-serve-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(dir.data()) != nullptr);
    static const fs::path top = dir;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(top, ec);
    });
    fs::create_directories(top / "root/sub/deeper");
    fs::create_directories(top / "root-outside");
    writeFile(top / "outside.txt", "outside the root\n");
    writeFile(top / "root-outside/leak.txt", "outside the root\n");
    writeFile(top / "root/index.html", "<!doctype html>\n<p>viewer</p>\n");
    writeFile(top / "root/a.txt", "text inside\n");
    writeFile(top / "root/.hidden", "hidden inside\n");
    writeFile(top / "root/data.x.jsonp", "ruvAddModule(\"x\", {});\n");
    writeFile(top / "root/sub/b.js", "let b = 1;\n");
    // Links out of the root, at the last step and on the way, and a staging
    // directory: none may be served.
    fs::create_symlink("../outside.txt", top / "root/out.txt");
    fs::create_symlink("../root-outside", top / "root/out");
    fs::create_directories(top / "root/.import-Ab12Cd");
    writeFile(top / "root/.import-Ab12Cd/staged.json", "outside the served files\n");
    // The working directory stays as it is: libFuzzer writes its findings there.
    const std::string relative = fs::relative(top / "root").string() + "/";
    return std::vector<ruv::serve::StaticHandler>{ruv::serve::StaticHandler((top / "root").string()),
                                                  ruv::serve::StaticHandler(relative)};
  }();
  return all;
}

// Bytes a request line or header can carry on the wire: the parser refuses
// control characters (a tab only inside a header value).
bool wireSafe(std::string_view s, bool tab_allowed) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && !(tab_allowed && c == '\t')) || u == 0x7F) return false;
  }
  return true;
}

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The request the input describes, or false for one the wire cannot carry.
bool buildRequest(std::string_view input, ruv::serve::Request& req) {
  const size_t lf = input.find('\n');
  const std::string_view target = input.substr(0, lf);
  if (target.empty() || !wireSafe(target, false)) return false;
  req.method(http::verb::get);
  req.target(target);
  req.version(11);
  input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    for (char c : name) {
      if (!isTokenChar(c)) return false;
    }
    if (!wireSafe(value, true)) return false;
    if (name == "Method") {
      const http::verb verb = http::string_to_verb(value);
      if (verb == http::verb::unknown) return false;
      req.method(verb);
    } else {
      req.insert(name, value);
    }
  }
  return true;
}

void checkReply(const ruv::serve::Reply& reply, bool head) {
  switch (reply.status) {
    case 200:
    case 206:
    case 301:
    case 304:
    case 400:
    case 404:
    case 412:
    case 416: break;
    default: FUZZ_CHECK_EQ(std::to_string(reply.status), "an expected status");
  }
  const std::string body = reply.BodyText();
  FUZZ_CHECK(body.find(kOutside) == std::string::npos);
  if (reply.status == 301) {
    const std::string_view location = reply.Header("Location");
    FUZZ_CHECK(!location.empty() && !location.starts_with('/') && !location.starts_with('\\'));
    FUZZ_CHECK(wireSafe(location, false));
  }
  if (head) {
    FUZZ_CHECK(!reply.send_body && !reply.file);
    return;
  }
  if (reply.send_body) FUZZ_CHECK_EQ(reply.Header("Content-Length"), std::to_string(body.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruv::serve::Request req;
  if (!buildRequest(std::string_view(reinterpret_cast<const char*>(data), size), req)) return 0;
  for (const ruv::serve::StaticHandler& handler : handlers()) {
    checkReply(handler(req), req.method() == http::verb::head);
  }
  return 0;
}
