#include "serve/static_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>

#include <boost/beast/core/string.hpp>

#include "base/dir.h"
#include "base/path.h"
#include "base/temporary.h"
#include "base/text.h"
#include "serve/byte_range.h"
#include "serve/http_date.h"
#include "serve/mime.h"

namespace ruv::serve {
namespace {

namespace http = boost::beast::http;
using base::TrimSpaceAndTab;

constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kIndexPage = "index.html";

Reply errorFor(int errnum) {
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:  // too long to name anything that exists
      return TextReply(404, "404 page not found");
    case EACCES:
    case EPERM: return TextReply(403, "403 Forbidden");
    default: return TextReply(500, "500 Internal Server Error");
  }
}

Reply forbidden() { return errorFor(EACCES); }
Reply notFound() { return errorFor(ENOENT); }

// The root with every symbolic link on its way resolved, looked up anew for
// each request: the directory may appear, or be replaced, while serving.
base::Result<std::string> realRoot(const std::string& root) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr), &std::free);
  if (!real) return base::Fail(base::Error::FromErrno("realpath", root, errno));
  return std::string(real.get());
}

// Whether a name below the root passes through a temporary file or staging
// directory that ruv is writing or left behind: those are never served.
bool throughTemporary(std::string_view name) {
  while (!name.empty()) {
    const size_t slash = name.find('/');
    if (base::IsTemporaryName(name.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return false;
}

// The path of an open file as the system resolved it: what the request
// reaches, whatever links led there and whatever changed since.
std::string fdLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the open file lies inside the root (real_root as realRoot gives
// it) and not inside a temporary name there. Asked of the opened file, not
// of its path, so no link swapped in between the check and the reading can
// lead outside. A file the system cannot name is taken to lie outside.
bool servedFrom(const base::File& file, const std::string& real_root) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(fdLink(file.fd()).c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  std::string_view resolved(buf, static_cast<size_t>(n));
  if (real_root != "/") {
    if (!resolved.starts_with(real_root)) return false;
    resolved.remove_prefix(real_root.size());
    if (!resolved.empty() && resolved.front() != '/') return false;
  }
  return !throughTemporary(resolved);
}

// A relative Location, so the redirect works behind any prefix the server is
// mounted under; the query goes along unchanged.
Reply redirect(std::string location, std::string_view query) {
  Reply reply;
  reply.status = 301;
  if (!query.empty()) {
    location += '?';
    location += query;
  }
  reply.Add("Location", std::move(location));
  reply.Add("Content-Length", "0");
  return reply;
}

bool isGetOrHead(const Request& req) { return req.method() == http::verb::get || req.method() == http::verb::head; }

// Whether an If-Modified-Since header says the client's copy is current.
bool notModifiedSince(const Request& req, std::time_t mtime) {
  std::string_view since = req[http::field::if_modified_since];
  if (since.empty() || mtime == 0 || !isGetOrHead(req)) return false;
  auto t = ParseHttpDate(TrimSpaceAndTab(since));
  return t && mtime <= *t;
}

enum class Precondition { kProceed, kNotModified, kFailed };

// The conditional headers in the order their precedence demands. Files carry
// no entity tags, so a tag list matches only as "*".
Precondition checkPreconditions(const Request& req, std::time_t mtime) {
  std::string_view if_match = TrimSpaceAndTab(req[http::field::if_match]);
  if (!if_match.empty()) {
    if (if_match != "*") return Precondition::kFailed;
  } else if (std::string_view ius = TrimSpaceAndTab(req[http::field::if_unmodified_since]);
             !ius.empty() && mtime != 0) {
    auto t = ParseHttpDate(ius);
    if (t && mtime > *t) return Precondition::kFailed;
  }
  std::string_view if_none_match = TrimSpaceAndTab(req[http::field::if_none_match]);
  if (!if_none_match.empty()) {
    if (if_none_match != "*") return Precondition::kProceed;
    return isGetOrHead(req) ? Precondition::kNotModified : Precondition::kFailed;
  }
  return notModifiedSince(req, mtime) ? Precondition::kNotModified : Precondition::kProceed;
}

// Whether the Range header still applies under If-Range: only when the
// client's date is exactly the file's; an entity tag never matches.
bool rangeStillValid(const Request& req, std::time_t mtime) {
  std::string_view if_range = TrimSpaceAndTab(req[http::field::if_range]);
  if (if_range.empty() || !isGetOrHead(req)) return true;
  if (if_range.starts_with('"') || if_range.starts_with("W/") || mtime == 0) return false;
  auto t = ParseHttpDate(if_range);
  return t && *t == mtime;
}

std::string randomBoundary() {
  // Safe per thread: each draw is used up within this call, and no two threads share an engine.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  for (int word = 0; word < 2; ++word) {
    uint64_t bits = engine();
    for (int i = 0; i < 16; ++i, bits >>= 4) boundary.push_back(kHex[bits & 0xF]);
  }
  return boundary;
}

std::string_view extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The type by name, else by the first bytes of the file.
base::Result<std::string> contentType(const base::File& file, std::string_view name) {
  std::string_view by_name = TypeByExtension(extensionOf(name));
  if (!by_name.empty()) return std::string(by_name);
  char head[kSniffLength];
  auto got = base::ReadFileAt(file.fd(), head, sizeof head, 0, name);
  if (!got) return base::Fail(std::move(got.error()));
  return std::string(DetectContentType(std::string_view(head, *got)));
}

Reply serveContent(const Request& req, base::File file, const struct stat& st, std::string_view name) {
  const std::time_t mtime = st.st_mtime;
  Reply reply;
  switch (checkPreconditions(req, mtime)) {
    case Precondition::kFailed:
      reply.status = 412;
      reply.Add("Content-Length", "0");
      return reply;
    case Precondition::kNotModified:
      reply.status = 304;
      if (mtime != 0) reply.Add("Last-Modified", FormatHttpDate(mtime));
      reply.send_body = false;
      return reply;
    case Precondition::kProceed: break;
  }
  auto type = contentType(file, name);
  if (!type) return errorFor(type.error().errnum());
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  RangeRequest range;
  if (rangeStillValid(req, mtime)) range = ParseRange(TrimSpaceAndTab(req[http::field::range]), size);
  if (range.outcome == RangeOutcome::kUnsatisfiable) {
    Reply refused = TextReply(416, "416 Requested Range Not Satisfiable");
    refused.Add("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }
  uint64_t length = size;
  std::string type_header = *type;
  if (range.outcome == RangeOutcome::kWhole) {
    reply.body.push_back({"", 0, size});
  } else if (range.ranges.size() == 1) {
    const ByteRange& only = range.ranges.front();
    reply.status = 206;
    reply.Add("Content-Range", ContentRange(only, size));
    reply.body.push_back({"", only.start, only.length});
    length = only.length;
  } else {
    reply.status = 206;
    const std::string boundary = randomBoundary();
    type_header = "multipart/byteranges; boundary=" + boundary;
    length = 0;
    for (size_t i = 0; i < range.ranges.size(); ++i) {
      const ByteRange& part = range.ranges[i];
      std::string text = i == 0 ? "--" : "\r\n--";
      text += boundary;
      text += "\r\nContent-Range: " + ContentRange(part, size);
      text += "\r\nContent-Type: " + *type + "\r\n\r\n";
      length += text.size() + part.length;
      reply.body.push_back({std::move(text), part.start, part.length});
    }
    std::string closing = "\r\n--" + boundary + "--\r\n";
    length += closing.size();
    reply.body.push_back({std::move(closing), 0, 0});
  }
  reply.Add("Accept-Ranges", "bytes");
  reply.Add("Content-Length", std::to_string(length));
  reply.Add("Content-Type", std::move(type_header));
  if (mtime != 0) reply.Add("Last-Modified", FormatHttpDate(mtime));
  reply.file.emplace(std::move(file));
  return reply;
}

// Regular files and directories only, symbolic links followed (within the
// root): a device or a named pipe is never streamed.
bool isServable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// Lists the directory open as dir. Temporary names are left out; links are
// listed wherever they lead, and following one that leads outside answers 404.
Reply listDirectory(const Request& req, const base::File& dir, const struct stat& st) {
  Reply reply;
  const std::time_t mtime = st.st_mtime;
  if (notModifiedSince(req, mtime)) {
    reply.status = 304;
    reply.Add("Last-Modified", FormatHttpDate(mtime));
    reply.send_body = false;
    return reply;
  }
  // Through the open directory, so the listing is of the one checked.
  const std::string path = fdLink(dir.fd());
  auto entries = base::ListDir(path);
  if (!entries) return errorFor(entries.error().errnum());
  std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const base::DirEntry& entry : *entries) {
    if (base::IsTemporaryName(entry.name)) continue;
    std::string name = entry.name;
    if (entry.kind == base::EntryKind::kDirectory ||
        (entry.kind == base::EntryKind::kSymlink && base::IsDirectory(base::JoinPath(path, name)))) {
      name += '/';
    }
    // EscapePath leaves nothing that HTML would read as markup.
    html += "<a href=\"" + EscapePath(name) + "\">" + EscapeHtml(name) + "</a>\n";
  }
  html += "</pre>\n";
  reply.Add("Content-Length", std::to_string(html.size()));
  reply.Add("Content-Type", "text/html; charset=utf-8");
  if (mtime != 0) reply.Add("Last-Modified", FormatHttpDate(mtime));
  reply.body.push_back({std::move(html), 0, 0});
  return reply;
}

// The directory's index page, when it has one that is a regular file; an
// index page that leads outside the root answers 404 for its directory.
std::optional<Reply> serveIndex(const Request& req, const std::string& dir, const std::string& real_root) {
  auto index = base::File::OpenNonBlocking(base::JoinPath(dir, kIndexPage));
  if (!index) return std::nullopt;
  if (!servedFrom(*index, real_root)) return notFound();
  struct stat st;
  if (::fstat(index->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return serveContent(req, std::move(*index), st, kIndexPage);
}

}  // namespace

std::optional<TargetPath> MapTarget(std::string_view root, std::string_view target) {
  std::string_view raw = target;
  TargetPath out;
  // "OPTIONS *" names the server itself; as a path it names no file.
  if (raw == "*") {
    out.request_path = "*";
    raw = {};
  } else if (!raw.starts_with('/')) {
    size_t scheme_end = raw.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    raw.remove_prefix(scheme_end + 3);
    size_t path_start = raw.find_first_of("/?");
    raw = path_start == std::string_view::npos ? std::string_view() : raw.substr(path_start);
  }
  if (size_t q = raw.find('?'); q != std::string_view::npos) {
    out.query = raw.substr(q + 1);
    raw = raw.substr(0, q);
  }
  out.request_path.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.request_path.push_back(raw[i]);
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    int hi = base::HexValue(raw[i + 1]);
    int lo = base::HexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.request_path.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (!out.request_path.starts_with('/')) out.request_path.insert(0, 1, '/');
  out.name = base::CleanPath(out.request_path);
  out.file = base::JoinPath(root, out.name);
  return out;
}

std::string_view Reply::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(key, name)) return value;
  }
  return {};
}

std::string Reply::BodyText() const {
  std::string out;
  for (const BodyPiece& piece : body) {
    out += piece.text;
    if (piece.length == 0 || !file) continue;
    std::string bytes(piece.length, '\0');
    if (auto n = file->ReadAt(bytes.data(), bytes.size(), piece.offset)) out.append(bytes, 0, *n);
  }
  return out;
}

Reply TextReply(unsigned status, std::string_view text, bool close) {
  Reply reply;
  reply.status = status;
  std::string body(text);
  body += '\n';
  reply.Add("Content-Length", std::to_string(body.size()));
  reply.Add("Content-Type", std::string(kTextType));
  reply.body.push_back({std::move(body), 0, 0});
  reply.close = close;
  return reply;
}

Reply StaticHandler::operator()(const Request& req) const {
  auto target = MapTarget(root_, req.target());
  // A HEAD request gets no body even when its target is bad: the client
  // would read those bytes as the start of the next response.
  Reply reply = target ? serve(req, *target) : TextReply(400, "400 Bad Request", true);
  if (req.method() == http::verb::head) {
    reply.send_body = false;
    reply.file.reset();
  }
  return reply;
}

Reply StaticHandler::serve(const Request& req, const TargetPath& target) const {
  const std::string& upath = target.request_path;
  const std::string& query = target.query;
  if (upath.ends_with("/index.html")) return redirect("./", query);
  const std::string& name = target.name;
  // No file name holds a NUL byte, and the system call would cut the path there.
  if (name.find('\0') != std::string::npos) return notFound();
  if (throughTemporary(name)) return notFound();
  auto real_root = realRoot(root_);
  if (!real_root) return errorFor(real_root.error().errnum());
  const std::string& path = target.file;
  // A path with "/" whose index page opens names a directory: serve the page
  // without opening the directory first (the common request for "/").
  if (upath.ends_with('/')) {
    if (auto index = serveIndex(req, path, *real_root)) return std::move(*index);
  }
  // Opening never waits: a named pipe in the tree must not stall a server
  // thread until a writer appears; it is refused once looked at.
  auto file = base::File::OpenNonBlocking(path);
  if (!file) return errorFor(file.error().errnum());
  // Links are followed as long as they stay inside the root.
  if (!servedFrom(*file, *real_root)) return notFound();
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) return errorFor(errno);
  if (!isServable(st)) return forbidden();
  if (S_ISDIR(st.st_mode)) {
    if (!upath.ends_with('/')) return redirect(EscapePath(base::BasePath(upath)) + "/", query);
    return listDirectory(req, *file, st);
  }
  // A root that is itself a file has no parent to redirect to.
  if (upath.ends_with('/') && name != "/") return redirect("../" + EscapePath(base::BasePath(upath)), query);
  return serveContent(req, std::move(*file), st, base::BasePath(name));
}

Handler NewStaticHandler(std::string root) { return StaticHandler(std::move(root)); }

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    }
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace ruv::serve
