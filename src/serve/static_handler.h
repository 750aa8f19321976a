// The static-file handler: answers a request from the file tree under a directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include "base/error.h"
#include "base/file.h"

namespace ruv::serve {

using Request = boost::beast::http::request_header<>;

// Literal bytes, then length bytes of the reply's file from offset.
struct BodyPiece {
  std::string text;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// What to answer. The server adds the status line, Date, Connection and the
// framing of the connection; everything else is here.
struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<BodyPiece> body;
  std::optional<base::File> file;  // open while the body still has file bytes to send
  bool send_body = true;           // false for HEAD and for 304: headers only
  bool close = false;              // close the connection after this reply

  // The value of the first header of that name (case-insensitive), or "".
  std::string_view Header(std::string_view name) const;
  // The body as the client would receive it, reading file pieces from the file.
  std::string BodyText() const;
  void Add(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// A reply with a plain-text body: the status's number and words and a line
// feed, e.g. "404 page not found\n".
Reply TextReply(unsigned status, std::string_view text, bool close = false);

using Handler = std::function<Reply(const Request&)>;

// Where a request target leads in the tree under a root.
struct TargetPath {
  std::string request_path;  // the percent-decoded path, beginning with "/"
  std::string query;         // the part after the first "?", still encoded
  std::string name;          // request_path cleaned: never above "/"
  std::string file;          // root joined with name: the file to open
};

// Maps an origin-form ("/a?b"), absolute-form ("http://host/a?b") or
// asterisk-form ("*") request target to the file it names under root;
// nothing for any other form or a broken percent escape. Pure: the disk is
// never consulted. A name may hold a NUL byte, which no file name does.
std::optional<TargetPath> MapTarget(std::string_view root, std::string_view target);

// Answers every request from the tree under root ("" is the working
// directory). Keeps nothing between requests: each one opens its file anew,
// and looks up anew where root really is. Symbolic links are followed only
// while they lead to a file inside root; the temporary files and staging
// directories that ruv makes (base::IsTemporaryName) are neither listed nor
// served, nor is anything under them. Both answer 404, as a missing file does.
class StaticHandler {
 public:
  explicit StaticHandler(std::string root) : root_(root.empty() ? "." : std::move(root)) {}

  Reply operator()(const Request& req) const;

 private:
  Reply serve(const Request& req, const TargetPath& target) const;

  std::string root_;
};

// The handler for root as the server takes it.
Handler NewStaticHandler(std::string root);

// Percent-encodes every byte of a path except unreserved characters and "/",
// so the result is a safe relative link or Location.
std::string EscapePath(std::string_view path);

// Replaces & < > " ' with character references.
std::string EscapeHtml(std::string_view text);

}  // namespace ruv::serve
