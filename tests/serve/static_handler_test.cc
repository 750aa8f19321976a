// The static handler called directly, without a server or a socket: a
// request in, a reply out. The answers on the wire are in server_test.cc.
#include "serve/static_handler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ruv::serve {
namespace {

namespace http = boost::beast::http;

// Compares whole replies as text and mapped paths field by field. The fixture writes a small tree
// into a temporary directory and pins its modification times, so that Last-Modified and the
// conditional answers can be written out in full. Table-driven tests then build one request per
// row, pass it to a handler over that tree and compare what shown() makes of the reply with the
// expected text. Another test swaps a link under a living handler, and the last one checks on
// strings alone how a target becomes a path.
constexpr std::time_t kMtime = 1700000000;
const std::string kMtimeText = "Tue, 14 Nov 2023 22:13:20 GMT";
// One second before kMtimeText, the smallest step an HTTP date can express. As If-Unmodified-Since
// it makes a.txt count as changed, which gives the 412 below.
const std::string kEarlier = "Tue, 14 Nov 2023 22:13:19 GMT";

// A reply as one text: the status (and "close" when the connection is to
// be closed), one line per header in sending order, an empty line, and the
// body the client would receive.
std::string shown(const Reply& reply) {
  std::string out = std::to_string(reply.status) + (reply.close ? " close" : "") + "\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\n";
  out += "\n";
  // A HEAD reply still carries the Content-Length of the body, so only send_body tells whether the
  // text goes on after the empty line.
  if (reply.send_body) out += reply.BodyText();
  return out;
}

// A tree with a file, a directory with an index page, one without, and a
// file beside the root that no request may reach; every modification time
// is kMtime.
class StaticHandlerTest : public ::testing::Test {
 protected:
  // The checks in here are EXPECT, as gtest's ASSERT macros return from the function and cannot be
  // used in a constructor.
  StaticHandlerTest() {
    // Lies one level above the served directory, where "/../secret" would lead if the target were
    // joined to the root as it stands.
    tmp_.WriteFile("secret", "top secret\n");
    for (const auto& [relative, content] :
         {std::pair{"a.txt", "0123456789"}, std::pair{"sub/index.html", "<p>sub</p>"}, std::pair{"plain/x.txt", "x"}}) {
      tmp_.WriteFile(std::string("root/") + relative, content);
    }
    // Runs after all files are written, because creating an entry changes the modification time of
    // its directory. The empty name stands for the root itself.
    for (const char* relative : {"a.txt", "sub/index.html", "plain/x.txt", "sub", "plain", ""}) {
      // The first entry is the access time and the second the modification time, both on a full
      // second.
      const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, (tmp_.path() / "root" / relative).c_str(), times, 0), 0) << relative;
    }
  }

  testing::TempDir tmp_;
  // Initialised from tmp_, so it must be declared after it. Both members exist before the
  // constructor body runs, so the handler is made before the files are written.
  const StaticHandler handler_{tmp_.Path("root")};
};

TEST_F(StaticHandlerTest, AnswersEachRequestWithStatusHeadersAndBody) {
  const std::string file_headers =
      "Accept-Ranges: bytes\nContent-Length: 10\nContent-Type: text/plain; charset=utf-8\nLast-Modified: " +
      kMtimeText + "\n";
  // The page for /plain/, which has no index.html. Its length is taken from this string in the
  // table, so a changed listing needs an edit here only.
  const std::string listing =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n<a href=\"x.txt\">x.txt</a>\n"
      "</pre>\n";
  const std::string not_found =
      "404\nContent-Length: 19\nContent-Type: text/plain; charset=utf-8\n\n404 page not found\n";
  // Ends before the body, so the same text serves both GET, which appends the 16 bytes of "400 Bad
  // Request\n", and HEAD, which appends nothing.
  const std::string bad_request = "400 close\nContent-Length: 16\nContent-Type: text/plain; charset=utf-8\n\n";
  struct Case {
    http::verb method;
    std::string target;
    std::vector<std::pair<http::field, std::string>> headers;
    std::string want;
  };
  // Ranges are inclusive: bytes=2-4 of "0123456789" is "234", three bytes, while bytes=20- starts
  // past the end and gives 416. Redirects are relative to the requested path: from /a.txt/ the
  // Location ../a.txt resolves to /a.txt, and a query is carried along. A target that cannot be
  // decoded is a 400 that closes the connection; one that decodes but names nothing is a plain
  // 404.
  const Case cases[] = {
      {http::verb::get, "/a.txt", {}, "200\n" + file_headers + "\n0123456789"},
      {http::verb::head, "/a.txt", {}, "200\n" + file_headers + "\n"},
      {http::verb::post, "/a.txt", {}, "200\n" + file_headers + "\n0123456789"},
      {http::verb::get, "http://example/a.txt?q", {}, "200\n" + file_headers + "\n0123456789"},
      {http::verb::get,
       "/a.txt",
       {{http::field::range, "bytes=2-4"}},
       "206\nContent-Range: bytes 2-4/10\nAccept-Ranges: bytes\nContent-Length: 3\nContent-Type: text/plain; "
       "charset=utf-8\nLast-Modified: " +
           kMtimeText + "\n\n234"},
      {http::verb::get,
       "/a.txt",
       {{http::field::range, "bytes=20-"}},
       "416\nContent-Length: 36\nContent-Type: text/plain; charset=utf-8\nContent-Range: bytes */10\n\n"
       "416 Requested Range Not Satisfiable\n"},
      {http::verb::get,
       "/a.txt",
       {{http::field::if_modified_since, kMtimeText}},
       "304\nLast-Modified: " + kMtimeText + "\n\n"},
      {http::verb::get, "/a.txt", {{http::field::if_unmodified_since, kEarlier}}, "412\nContent-Length: 0\n\n"},
      {http::verb::get, "/a.txt", {{http::field::if_match, "\"tag\""}}, "412\nContent-Length: 0\n\n"},
      {http::verb::get, "/sub", {}, "301\nLocation: sub/\nContent-Length: 0\n\n"},
      {http::verb::get, "/sub?tab=2", {}, "301\nLocation: sub/?tab=2\nContent-Length: 0\n\n"},
      {http::verb::get, "/a.txt/", {}, "301\nLocation: ../a.txt\nContent-Length: 0\n\n"},
      {http::verb::get, "/index.html", {}, "301\nLocation: ./\nContent-Length: 0\n\n"},
      {http::verb::get,
       "/sub/",
       {},
       "200\nAccept-Ranges: bytes\nContent-Length: 10\nContent-Type: text/html; charset=utf-8\nLast-Modified: " +
           kMtimeText + "\n\n<p>sub</p>"},
      {http::verb::get,
       "/plain/",
       {},
       "200\nContent-Length: " + std::to_string(listing.size()) +
           "\nContent-Type: text/html; charset=utf-8\nLast-Modified: " + kMtimeText + "\n\n" + listing},
      {http::verb::get, "/missing", {}, not_found},
      {http::verb::get, "/../secret", {}, not_found},
      {http::verb::get, "/%2e%2e%2fsecret", {}, not_found},
      {http::verb::get, "/a.txt%00", {}, not_found},
      {http::verb::get, "*", {}, not_found},
      {http::verb::get, "/%zz", {}, bad_request + "400 Bad Request\n"},
      {http::verb::head, "/%zz", {}, bad_request},
      {http::verb::get, "a.txt", {}, bad_request + "400 Bad Request\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.target);
    // A new request for each row, so that no header of an earlier case is left in it.
    Request req;
    req.method(c.method);
    req.target(c.target);
    req.version(11);
    for (const auto& [name, value] : c.headers) req.set(name, value);
    EXPECT_EQ(shown(handler_(req)), c.want);
  }
}

// Links that stay inside the root are followed; any that lead out, on the
// way or at the last step, answer as a missing file would, and so do ruv's
// temporary names and all under them.
TEST_F(StaticHandlerTest, ServesOnlyWhatLiesInsideTheRootAndIsNoTemporary) {
  namespace fs = std::filesystem;
  const fs::path root = tmp_.path() / "root";
  const fs::path outside = tmp_.path() / "outside";
  tmp_.WriteFile("outside/passwd", "outside the root\n");
  tmp_.WriteFile("outside/index.html", "outside the root\n");
  tmp_.WriteFile("root/links/.a.txt.tmp-Ab12Cd", "being written\n");
  tmp_.WriteFile("root/links/.import-Zz9y8X/C.json", "staged\n");
  // Nothing stands between the leading dot and "tmp-", unlike in .a.txt.tmp-Ab12Cd, so this name
  // is served and listed. It marks the edge of the rule for temporary names.
  tmp_.WriteFile("root/links/.tmp-Ab12Cd", "a dot name like any other\n");
  tmp_.WriteFile("root/leaky/x.txt", "x");
  // A relative link is resolved from the directory that holds it: from root/links, "../../secret"
  // is the file beside the root and "../a.txt" the one inside it.
  fs::create_symlink("../../secret", root / "links/secret");
  fs::create_symlink(tmp_.path() / "secret", root / "links/absolute-secret");
  fs::create_symlink(outside, root / "links/etc");
  fs::create_symlink("../../outside/passwd", root / "links/passwd");
  fs::create_symlink("../a.txt", root / "links/a.txt");
  fs::create_symlink(root / "a.txt", root / "links/absolute-a.txt");
  fs::create_symlink("../plain", root / "links/plain");
  fs::create_symlink("..", root / "links/up");
  fs::create_symlink("../..", root / "links/up2");
  // This link and the next have ordinary names but lead to temporary ones, so a check of the
  // requested name alone would let them through.
  fs::create_symlink(".import-Zz9y8X", root / "links/staged");
  fs::create_symlink(".a.txt.tmp-Ab12Cd", root / "links/written");
  // An index page that leads out of the root. The expected answer for /leaky/ is 404, neither the
  // page nor a listing of the directory.
  fs::create_symlink("../../outside/index.html", root / "leaky/index.html");
  // Must follow the creation of the links, since each new entry changes the time of the directory
  // links, which its listing reports as Last-Modified.
  for (const char* relative : {"links/.tmp-Ab12Cd", "links"}) {
    const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / relative).c_str(), times, 0), 0) << relative;
  }
  const std::string not_found =
      "404\nContent-Length: 19\nContent-Type: text/plain; charset=utf-8\n\n404 page not found\n";
  const std::string a_txt =
      "200\nAccept-Ranges: bytes\nContent-Length: 10\nContent-Type: text/plain; charset=utf-8\nLast-Modified: " +
      kMtimeText + "\n\n0123456789";
  // Entries are chosen by their own names: the two temporary ones are missing, while links stay
  // listed even where following them gives 404, as with secret and staged. A link to a directory
  // gets a trailing slash.
  const std::string listing =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
      "<a href=\".tmp-Ab12Cd\">.tmp-Ab12Cd</a>\n"
      "<a href=\"a.txt\">a.txt</a>\n"
      "<a href=\"absolute-a.txt\">absolute-a.txt</a>\n"
      "<a href=\"absolute-secret\">absolute-secret</a>\n"
      "<a href=\"etc/\">etc/</a>\n"
      "<a href=\"passwd\">passwd</a>\n"
      "<a href=\"plain/\">plain/</a>\n"
      "<a href=\"secret\">secret</a>\n"
      "<a href=\"staged/\">staged/</a>\n"
      "<a href=\"up/\">up/</a>\n"
      "<a href=\"up2/\">up2/</a>\n"
      "<a href=\"written\">written</a>\n"
      "</pre>\n";
  struct Case {
    std::string target;
    std::string want;
  };
  // A refused path gives the very text of a missing file, and /links/etc gets no redirect to a
  // slash, so the reply does not show that something is there. /links/up/a.txt climbs by a link to
  // ".." but ends inside the root, so it is served.
  const Case cases[] = {
      {"/links/secret", not_found},
      {"/links/absolute-secret", not_found},
      {"/links/passwd", not_found},
      {"/links/etc/passwd", not_found},
      {"/links/etc", not_found},
      {"/links/etc/", not_found},
      {"/links/up2/secret", not_found},
      {"/links/up2/", not_found},
      {"/leaky/", not_found},
      {"/links/a.txt", a_txt},
      {"/links/absolute-a.txt", a_txt},
      {"/links/up/a.txt", a_txt},
      {"/links/plain/x.txt",
       "200\nAccept-Ranges: bytes\nContent-Length: 1\nContent-Type: text/plain; charset=utf-8\nLast-Modified: " +
           kMtimeText + "\n\nx"},
      {"/links/.a.txt.tmp-Ab12Cd", not_found},
      {"/links/.import-Zz9y8X", not_found},
      {"/links/.import-Zz9y8X/", not_found},
      {"/links/.import-Zz9y8X/C.json", not_found},
      {"/links/staged/C.json", not_found},
      {"/links/written", not_found},
      {"/links/.tmp-Ab12Cd",
       "200\nAccept-Ranges: bytes\nContent-Length: 26\nContent-Type: text/plain; charset=utf-8\nLast-Modified: " +
           kMtimeText + "\n\na dot name like any other\n"},
      {"/links/", "200\nContent-Length: " + std::to_string(listing.size()) +
                      "\nContent-Type: text/html; charset=utf-8\nLast-Modified: " + kMtimeText + "\n\n" + listing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Request req;
    req.method(http::verb::get);
    req.target(c.target);
    req.version(11);
    EXPECT_EQ(shown(handler_(req)), c.want);
  }
}

// A root that is itself a link is served where it leads, and one that is
// replaced while serving is followed to its new place.
TEST_F(StaticHandlerTest, RootIsLookedUpForEachRequest) {
  namespace fs = std::filesystem;
  tmp_.WriteFile("other/a.txt", "other");
  fs::create_symlink("root", tmp_.path() / "current");
  // The one handler answers both requests, so the second body can only be right if the link is
  // resolved again after the swap.
  const StaticHandler handler(tmp_.Path("current"));
  Request req;
  req.method(http::verb::get);
  req.target("/a.txt");
  req.version(11);
  EXPECT_EQ(handler(req).BodyText(), "0123456789");
  // Removes the link, not the directory it leads to; create_symlink fails if the name is still
  // taken.
  fs::remove(tmp_.path() / "current");
  fs::create_symlink("other", tmp_.path() / "current");
  EXPECT_EQ(handler(req).BodyText(), "other");
}

TEST(MapTarget, DecodesCleansAndJoinsWithTheRoot) {
  struct Case {
    std::string root;
    std::string target;
    std::optional<TargetPath> want;
  };
  // The query is split off before decoding and stays encoded: "/a%3Fb?c%3Fd" gives path "/a?b" and
  // query "c%3Fd". Decoding comes before cleaning, so "/%2E%2E%2Fsecret" becomes "/../secret" and
  // then "/secret", with ".." stopping at the top. request_path keeps the decoded form, name the
  // cleaned one, and file is name under the root. A backslash is no separator. The strings with a
  // zero byte need explicit lengths, as a plain literal would end there.
  const Case cases[] = {
      {"/srv", "/a.txt", TargetPath{"/a.txt", "", "/a.txt", "/srv/a.txt"}},
      {"/srv", "/sub/", TargetPath{"/sub/", "", "/sub", "/srv/sub"}},
      {"/srv", "/", TargetPath{"/", "", "/", "/srv"}},
      {"/srv", "/a/../../b?x=1&y", TargetPath{"/a/../../b", "x=1&y", "/b", "/srv/b"}},
      {"/srv", "/%2e%2e/secret", TargetPath{"/../secret", "", "/secret", "/srv/secret"}},
      {"/srv", "/%2E%2E%2Fsecret", TargetPath{"/../secret", "", "/secret", "/srv/secret"}},
      {"/srv", "/..%5csecret", TargetPath{"/..\\secret", "", "/..\\secret", "/srv/..\\secret"}},
      {"/srv", "/a%3Fb?c%3Fd", TargetPath{"/a?b", "c%3Fd", "/a?b", "/srv/a?b"}},
      {"/srv", "/a%00b", TargetPath{std::string("/a\0b", 4), "", std::string("/a\0b", 4), std::string("/srv/a\0b", 8)}},
      {"/srv", "//a//b/./", TargetPath{"//a//b/./", "", "/a/b", "/srv/a/b"}},
      {"/srv", "http://example/../a?q", TargetPath{"/../a", "q", "/a", "/srv/a"}},
      {"/srv", "http://example", TargetPath{"/", "", "/", "/srv"}},
      {"/srv", "http://example?q", TargetPath{"/", "q", "/", "/srv"}},
      {"/srv", "*", TargetPath{"/*", "", "/*", "/srv/*"}},
      {".", "/a/b", TargetPath{"/a/b", "", "/a/b", "a/b"}},
      {"report/", "/../a", TargetPath{"/../a", "", "/a", "report/a"}},
      {"/srv", "a.txt", std::nullopt},
      {"/srv", "://example/a", std::nullopt},
      {"/srv", "/%zz", std::nullopt},
      {"/srv", "/a%4", std::nullopt},
      {"/srv", "/a%", std::nullopt},
      {"/srv", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.target);
    const std::optional<TargetPath> got = MapTarget(c.root, c.target);
    // Once both sides agree, a single check of got covers the rows that expect no path, and want
    // can be dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->request_path, c.want->request_path);
    EXPECT_EQ(got->query, c.want->query);
    EXPECT_EQ(got->name, c.want->name);
    EXPECT_EQ(got->file, c.want->file);
  }
}

}  // namespace
}  // namespace ruv::serve
