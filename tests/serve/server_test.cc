// The server and the static handler together, through a real HTTP client on
// a loopback port the system picks.
#include "serve/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/network.h"
#include "support/temp_dir.h"

namespace ruv::serve {
namespace {

using testing::Fetch;
using testing::HttpConnection;
using testing::HttpResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;
namespace fs = std::filesystem;

// For the failures the server survives, which no test here provokes.
const Notice ignore = [](const base::Error&) {};

// The texts are this time and its neighbours one second either way. HTTP dates carry whole
// seconds, so these are the closest dates that can still compare as different.
constexpr std::time_t kMtime = 1700000000;
constexpr std::string_view kMtimeText = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr std::string_view kEarlier = "Tue, 14 Nov 2023 22:13:19 GMT";
constexpr std::string_view kLater = "Tue, 14 Nov 2023 22:13:21 GMT";

// A plain loopback socket whose reads give up after a while, for clients
// the server may never answer: a test then fails instead of hanging.
class RawClient {
 public:
  // Never fails the test itself: a socket that could not be opened or connected shows in
  // connected() or in a failing Send.
  explicit RawClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Closes the socket even when connecting failed, since the descriptor exists from the socket
  // call on.
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns the descriptor, and a copy would close it a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising SIGPIPE,
  // which would end the test process. A partial send counts as failure; an empty text succeeds
  // with nothing sent.
  bool Send(std::string_view raw) { return ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL) == ssize_t(raw.size()); }
  // Everything received until the server closes or nothing came for
  // patience; closed says which it was.
  std::string ReadUntilClosed(std::chrono::milliseconds patience, bool& closed) {
    // Whole seconds and the rest in microseconds: 300 ms becomes 0 and 300000. Patience must be
    // above zero, because a zero timeout means waiting without limit.
    timeval tv{static_cast<time_t>(patience.count() / 1000), static_cast<suseconds_t>(patience.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[65536];
    // The timeout applies to each recv, so patience bounds a silence and not the whole read; a
    // server that keeps sending is read to the end.
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      // A reset counts as closed as well as an orderly end, since a server may close while input
      // from the client is still unread. A timeout shows as EAGAIN or EWOULDBLOCK and leaves
      // closed false.
      closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      return out;
    }
  }
  // Whether the server has closed the connection, without waiting.
  bool ClosedByServer() {
    // A waiting byte is consumed and reported as still open, so this suits connections on which no
    // answer is due.
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // The status of the first response within patience, or 0.
  unsigned Status(std::chrono::milliseconds patience) {
    timeval tv{static_cast<time_t>(patience.count() / 1000), static_cast<suseconds_t>(patience.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Just enough for the start of a status line: "HTTP/1.1 " takes nine bytes and the code the
    // next three, as in "HTTP/1.1 200".
    char buf[12];
    size_t got = 0;
    // TCP may deliver the twelve bytes in pieces. An end, an error or a timeout before the last of
    // them gives 0, which no response carries as its status.
    while (got < sizeof buf) {
      const ssize_t n = ::recv(fd_, buf + got, sizeof buf - got, 0);
      if (n <= 0) return 0;
      got += static_cast<size_t>(n);
    }
    return static_cast<unsigned>(std::atoi(std::string(buf + 9, 3).c_str()));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Statuses of the responses in raw, in order.
std::vector<unsigned> statusesIn(const std::string& raw) {
  std::vector<unsigned> out;
  // Finds status lines by their text alone, so it fits tests whose bodies do not contain that
  // text. From a match at 0 in "HTTP/1.1 404 Not Found", the three characters at 9 give 404.
  for (size_t at = raw.find("HTTP/1.1 "); at != std::string::npos; at = raw.find("HTTP/1.1 ", at + 1)) {
    out.push_back(static_cast<unsigned>(std::atoi(raw.substr(at + 9, 3).c_str())));
  }
  return out;
}

// Fixture that runs a server on its own thread over a temporary tree. A test writes its files,
// calls Start once, then sends requests to port_; the destructor ends the thread. Assertions
// inside the helpers return from the helper alone, so after a failed Start the test body still
// goes on.
class ServerTest : public ::testing::Test {
 protected:
  // root_ is built from tmp_, so tmp_ has to stay declared before it; members are initialised in
  // the order of their declaration.
  ServerTest() : root_(tmp_.path() / "root") {
    fs::create_directories(root_);
    // Something next to the served tree that no request may reach.
    tmp_.WriteFile("secret", "top secret\n");
  }

  ~ServerTest() override {
    // Stop comes before join, because the thread sits in Run until the server is told to stop.
    // Both checks matter: a test that skips early or whose Listen failed has no server and no
    // thread, and destroying a thread still joinable would end the process.
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
  }

  // Writes a file under the served root with the fixed modification time.
  void Write(const std::string& relative, const std::string& content) {
    // tmp_ takes paths relative to its own directory, hence the prefix that leads into root_.
    tmp_.WriteFile("root/" + relative, content);
    Touch(relative);
  }
  void Touch(const std::string& relative) {
    // The first entry is the access time and the second the modification time. Setting both makes
    // Last-Modified a known text, whenever the test runs.
    const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / relative).c_str(), times, 0), 0);
  }

  void Start(unsigned threads = 2, ServerOptions options = {}) { Start(root_.string(), threads, options); }
  void Start(const std::string& root, unsigned threads = 2, ServerOptions options = {}) {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // number is known once Listen returns, before any thread serves.
    auto server = Server::Listen("127.0.0.1:0", NewStaticHandler(root), ignore, options);
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
    port_ = server_->Port();
    // threads is captured by value because Start returns while the new thread may not have read it
    // yet.
    thread_ = std::thread([this, threads] { (void)server_->Run(threads); });
  }

  // extra holds whole header lines, each with its own \r\n at the end.
  HttpResponse Get(std::string_view target, std::string_view extra = "") { return Fetch(port_, "GET", target, extra); }

  testing::TempDir tmp_;
  fs::path root_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
};

TEST_F(ServerTest, FileAnswersWithItsBytesAndHeaders) {
  Write("report.txt", "0123456789");
  Start();
  HttpResponse res = Get("/report.txt");
  EXPECT_EQ(res.status, 200u);
  // The whole list is compared, so a header added to the answer fails the test as much as a
  // missing one.
  EXPECT_EQ(res.headers, (Headers{{"Accept-Ranges", "bytes"},
                                  {"Content-Length", "10"},
                                  {"Content-Type", "text/plain; charset=utf-8"},
                                  {"Last-Modified", std::string(kMtimeText)}}));
  EXPECT_EQ(res.body, "0123456789");
}

TEST_F(ServerTest, ContentTypeByExtensionElseByContent) {
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  // SHOUT.PNG shows that the extension is matched without regard to case and outranks the content.
  // The content of noext comes from a plain literal and so stops at its first zero byte, leaving
  // the eight-byte PNG signature; blob.bin states its length to keep its leading zero.
  const Case cases[] = {
      {"page.html", "<p>x</p>", "text/html; charset=utf-8"},
      {"viewer.js", "'use strict';", "text/javascript; charset=utf-8"},
      {"viewer.css", "body{}", "text/css; charset=utf-8"},
      {"a.json", "{}", "application/json"},
      {"icon.svg", "<svg/>", "image/svg+xml"},
      {"SHOUT.PNG", "not really a png", "image/png"},
      {"data.shell-tests.jsonp", "ruvAddModule(\"shell-tests\", {});\n", "text/plain; charset=utf-8"},
      {"page.unknown", "<!DOCTYPE html>\n<title>x</title>", "text/html; charset=utf-8"},
      {"noext",
       "\x89PNG\r\n\x1A\n\x00\x00\x00\x0D"
       "IHDR",
       "image/png"},
      {"blob.bin", std::string("\x00\x01\x02", 3), "application/octet-stream"},
      {".hidden", "dot names are served", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) Write("types/" + c.name, c.content);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse res = Get("/types/" + c.name);
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.Header("Content-Type"), c.want);
    EXPECT_EQ(res.body, c.content);
    // Nothing may stop a browser from running a data script it sniffed as text.
    EXPECT_FALSE(res.Has("X-Content-Type-Options"));
  }
}

TEST_F(ServerTest, AnyMethodIsAnsweredAlikeAndHeadHasNoBody) {
  Write("a.txt", "hello");
  Start();
  // One connection for the whole test: bytes left over from one exchange would spoil the next.
  HttpConnection connection(port_);
  // BREW is no registered method, which shows that the answer does not depend on a list of known
  // ones.
  for (std::string method : {"GET", "POST", "PUT", "DELETE", "BREW"}) {
    SCOPED_TRACE(method);
    // A body is read and dropped, so the next request on the connection still parses.
    HttpResponse res = connection.Request(method, "/a.txt", "Content-Length: 4\r\n", "body");
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.body, "hello");
  }
  // Both requests go out in one write, so the GET is already waiting when the HEAD is answered.
  connection.Send("HEAD /a.txt HTTP/1.1\r\nHost: test\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: test\r\n\r\n");
  HttpResponse head = connection.Read(/*head=*/true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.Header("Content-Length"), "5");
  EXPECT_EQ(head.body, "");
  // Had HEAD carried a body, this response would start inside it.
  EXPECT_EQ(connection.Read().body, "hello");
}

TEST_F(ServerTest, ChunkedBodyAndExpectContinueAreConsumed) {
  Write("a.txt", "hello");
  Start();
  HttpConnection connection(port_);
  // One chunk of three bytes, then the zero-length chunk and the empty line that end the body. If
  // any of it stayed unread, the PUT below would be parsed from the wrong place.
  HttpResponse chunked =
      connection.Request("POST", "/a.txt", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.body, "hello");
  // The body is held back until the interim 100 arrives. That answer has to be read on its own,
  // because the final response follows it on the same connection.
  connection.Send("PUT /a.txt HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(connection.Read().status, 100u);
  connection.Send("abc");
  EXPECT_EQ(connection.Read().body, "hello");
}

TEST_F(ServerTest, ConditionalRequestsOnTheModificationTime) {
  Write("a.txt", "hello");
  Start();
  const std::string ims = "If-Modified-Since: ";
  const std::string ius = "If-Unmodified-Since: ";
  struct Case {
    std::string name;
    std::string method;
    std::string headers;
    unsigned want;
  };
  // Two rows settle which header wins. With the later date alone the answer would be 304, so the
  // 200 beside a tag shows that the date was ignored; likewise the earlier date alone gives 412,
  // but If-Match: * turns it into 200. A matching If-None-Match gives 304 for GET and 412 for PUT.
  const Case cases[] = {
      {"modified since: same second", "GET", ims + std::string(kMtimeText), 304},
      {"modified since: later", "GET", ims + std::string(kLater), 304},
      {"modified since: earlier", "GET", ims + std::string(kEarlier), 200},
      {"modified since: obsolete form", "GET", ims + "Tuesday, 14-Nov-23 22:13:20 GMT", 304},
      {"modified since: unreadable date is ignored", "GET", ims + "yesterday", 200},
      {"modified since: HEAD", "HEAD", ims + std::string(kMtimeText), 304},
      {"modified since: only for GET and HEAD", "POST", ims + std::string(kMtimeText), 200},
      {"unmodified since: earlier", "GET", ius + std::string(kEarlier), 412},
      {"unmodified since: same second", "GET", ius + std::string(kMtimeText), 200},
      {"unmodified since: any method", "POST", ius + std::string(kEarlier), 412},
      {"none match any", "GET", "If-None-Match: *", 304},
      {"none match any, not GET", "PUT", "If-None-Match: *", 412},
      {"none match a tag wins over the date", "GET", "If-None-Match: \"x\"\r\n" + ims + std::string(kLater), 200},
      {"match a tag files never carry", "GET", "If-Match: \"x\"", 412},
      {"match any", "GET", "If-Match: *\r\n" + ius + std::string(kEarlier), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows leave out the last line end so that two headers can be joined in one string; it is
    // added here.
    HttpResponse res = Fetch(port_, c.method, "/a.txt", c.headers + "\r\n");
    EXPECT_EQ(res.status, c.want);
    if (c.want == 304) {
      // A 304 carries the date and nothing else, not even a Content-Length.
      EXPECT_EQ(res.headers, (Headers{{"Last-Modified", std::string(kMtimeText)}}));
      EXPECT_EQ(res.body, "");
    }
    if (c.want == 412) {
      EXPECT_EQ(res.Header("Content-Length"), "0");
    }
  }
}

TEST_F(ServerTest, SingleRangesAndIfRange) {
  Write("digits.txt", "0123456789");
  Start();
  struct Case {
    std::string name;
    std::string headers;
    unsigned status;
    std::string content_range;
    std::string body;
  };
  // Positions are inclusive, so 0-4 is five bytes and 8-100 of ten is cut to 8-9. A start at 10 is
  // already past the end and gives 416 with the size alone. An If-Range that does not match gives
  // the whole file with 200, not an error.
  const Case cases[] = {
      {"first bytes", "Range: bytes=0-4", 206, "bytes 0-4/10", "01234"},
      {"open end", "Range: bytes=7-", 206, "bytes 7-9/10", "789"},
      {"suffix", "Range: bytes=-2", 206, "bytes 8-9/10", "89"},
      {"end past the size", "Range: bytes=8-100", 206, "bytes 8-9/10", "89"},
      {"start past the size", "Range: bytes=10-", 416, "bytes */10", "416 Requested Range Not Satisfiable\n"},
      {"malformed", "Range: bytes=4-2", 416, "bytes */10", "416 Requested Range Not Satisfiable\n"},
      {"other unit", "Range: lines=1-2", 200, "", "0123456789"},
      {"if-range with the date", "Range: bytes=0-0\r\nIf-Range: " + std::string(kMtimeText), 206, "bytes 0-0/10", "0"},
      {"if-range with an old date", "Range: bytes=0-0\r\nIf-Range: " + std::string(kEarlier), 200, "", "0123456789"},
      {"if-range with a tag", "Range: bytes=0-0\r\nIf-Range: \"abc\"", 200, "", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse res = Get("/digits.txt", c.headers + "\r\n");
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.Header("Content-Range"), c.content_range);
    // The length is that of the part sent, so 0-4 gives 5 although the file has 10 bytes.
    EXPECT_EQ(res.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(res.body, c.body);
  }
}

TEST_F(ServerTest, SeveralRangesComeAsMultipartByteranges) {
  Write("digits.txt", "0123456789");
  Start();
  // Of ten bytes, the suffix -2 means 8-9. The parts are expected in the order asked, each naming
  // its own range.
  HttpResponse res = Get("/digits.txt", "Range: bytes=0-1, 5-5, -2\r\n");
  EXPECT_EQ(res.status, 206u);
  const std::string type = res.Header("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // The server chooses the boundary, so it is taken from the header and then looked for in the
  // body.
  const std::string b = type.substr(prefix.size());
  EXPECT_FALSE(b.empty());
  const std::string part = "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  // The line break before each later boundary belongs to the delimiter and not to the part: the
  // first boundary has none in front, and the last ends in two more dashes.
  EXPECT_EQ(res.body, "--" + b + "\r\nContent-Range: bytes 0-1/10\r\n" + part + "01" +  //
                          "\r\n--" + b + "\r\nContent-Range: bytes 5-5/10\r\n" + part + "5" + "\r\n--" + b +
                          "\r\nContent-Range: bytes 8-9/10\r\n" + part + "89" + "\r\n--" + b + "--\r\n");
  EXPECT_EQ(res.Header("Content-Length"), std::to_string(res.body.size()));
}

TEST_F(ServerTest, RedirectsWithRelativeLocations) {
  Write("sub/index.html", "<p>sub</p>");
  Write("plain dir/x.txt", "x");
  Write("a.txt", "a");
  Start();
  struct Case {
    std::string target;
    std::string location;
  };
  // Browsers resolve these against the request's address: sub/ from /sub leads to /sub/, ../a.txt
  // from /a.txt/ leads to /a.txt, and ./ from /sub/index.html leads to /sub/. The query is carried
  // over, since a relative location would otherwise drop it.
  const Case cases[] = {
      {"/sub", "sub/"},
      {"/sub?tab=2", "sub/?tab=2"},
      {"/plain%20dir", "plain%20dir/"},
      {"/a.txt/", "../a.txt"},
      {"/a.txt/?x", "../a.txt?x"},
      {"/index.html", "./"},
      {"/sub/index.html", "./"},
      {"/sub/index.html?q=1", "./?q=1"},
      // Before the file is looked at, so also where there is none.
      {"/nothing/index.html", "./"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResponse res = Get(c.target);
    EXPECT_EQ(res.status, 301u);
    EXPECT_EQ(res.Header("Location"), c.location);
    EXPECT_EQ(res.body, "");
  }
}

TEST_F(ServerTest, DirectoryWithIndexServesIt) {
  Write("index.html", "<!doctype html><title>viewer</title>");
  Write("sub/index.html", "<p>sub</p>");
  Start();
  // The directory itself has to answer with the page. As /index.html redirects here, a redirect
  // back would send the client round in a loop.
  HttpResponse root = Get("/");
  EXPECT_EQ(root.status, 200u);
  EXPECT_EQ(root.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(root.body, "<!doctype html><title>viewer</title>");
  EXPECT_EQ(Get("/sub/").body, "<p>sub</p>");
}

TEST_F(ServerTest, ListingEscapesOddNamesAndMarksDirectories) {
  // Each name would break a link left as it is: #hash would become a fragment, q? would start a
  // query, 50% holds a bare percent sign, and c:d would read as a scheme named c.
  for (std::string name :
       {"a\"b.txt", "<x>&y", "sp ace", "50%", "#hash", "q?", "\xC3\xBC.txt", ".hidden", "it's", "c:d"}) {
    Write("list/" + name, "x");
  }
  fs::create_directories(root_ / "list" / "dir");
  // The target is relative to the link's own directory. The listing marks the link with a slash,
  // as it does the directory it leads to.
  fs::create_symlink("dir", root_ / "list" / "link-to-dir");
  // Has to come after the last entry is made, because adding an entry changes the directory's own
  // modification time.
  Touch("list");
  Start();
  HttpResponse res = Get("/list/");
  EXPECT_EQ(res.status, 200u);
  EXPECT_EQ(res.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res.Header("Last-Modified"), kMtimeText);
  // Entries are ordered by byte value: # is 0x23 and comes first, while the name starting with
  // 0xC3 lies above ASCII and comes last. The two escapings differ by place: in <x>&y the link
  // uses percent codes and the visible text uses HTML entities.
  EXPECT_EQ(res.body,
            "<!doctype html>\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<pre>\n"
            "<a href=\"%23hash\">#hash</a>\n"
            "<a href=\".hidden\">.hidden</a>\n"
            "<a href=\"50%25\">50%</a>\n"
            "<a href=\"%3Cx%3E%26y\">&lt;x&gt;&amp;y</a>\n"
            "<a href=\"a%22b.txt\">a&#34;b.txt</a>\n"
            "<a href=\"c%3Ad\">c:d</a>\n"
            "<a href=\"dir/\">dir/</a>\n"
            "<a href=\"it%27s\">it&#39;s</a>\n"
            "<a href=\"link-to-dir/\">link-to-dir/</a>\n"
            "<a href=\"q%3F\">q?</a>\n"
            "<a href=\"sp%20ace\">sp ace</a>\n"
            "<a href=\"%C3%BC.txt\">\xC3\xBC.txt</a>\n"
            "</pre>\n");
  // Every link leads back to its entry.
  EXPECT_EQ(Get("/list/%23hash").body, "x");
  EXPECT_EQ(Get("/list/q%3F").body, "x");
  EXPECT_EQ(Get("/list/50%25").body, "x");
  // A listing answers conditional requests by the directory's time, the one set with Touch above.
  EXPECT_EQ(Get("/list/", "If-Modified-Since: " + std::string(kMtimeText) + "\r\n").status, 304u);
}

TEST_F(ServerTest, FailuresAnswer404Or500WithPlainText) {
  Write("a.txt", "a");
  // A link to itself never resolves. The system reports too many links rather than a missing file,
  // which is why this row expects 500.
  fs::create_symlink("loop", root_ / "loop");
  Start();
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  // A name of 5000 characters is longer than file systems accept, and a path below a regular file
  // cannot exist; both failures count as not found, not as errors of the server.
  const Case cases[] = {
      {"/missing.txt", 404, "404 page not found\n"},
      {"/a.txt/below", 404, "404 page not found\n"},
      {"/" + std::string(5000, 'n'), 404, "404 page not found\n"},
      {"/loop", 500, "500 Internal Server Error\n"},
      {"*", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    // Shortened so that the 5000-character target does not flood a failure message.
    SCOPED_TRACE(c.target.substr(0, 20));
    HttpResponse res = Get(c.target);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.headers, (Headers{{"Content-Length", std::to_string(c.body.size())},
                                    {"Content-Type", "text/plain; charset=utf-8"}}));
    EXPECT_EQ(res.body, c.body);
  }
}

TEST_F(ServerTest, UnreadableFileAnswers403) {
  // Permission bits do not stop root, so the file would be served and the test would fail for no
  // fault of the server.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; the end-to-end test drops privileges for this case";
  Write("locked.txt", "x");
  fs::permissions(root_ / "locked.txt", fs::perms::none);
  Start();
  HttpResponse res = Get("/locked.txt");
  EXPECT_EQ(res.status, 403u);
  EXPECT_EQ(res.body, "403 Forbidden\n");
}

TEST_F(ServerTest, NamedPipeIsRefusedWithoutBlocking) {
  // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody does
  // here.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0644), 0);
  Write("a.txt", "a");
  // With a single thread, a request stuck on the pipe would leave none to answer the next one, so
  // the second Get shows that the thread came free.
  Start(/*threads=*/1);
  EXPECT_EQ(Get("/pipe").status, 403u);
  EXPECT_EQ(Get("/a.txt").body, "a");
}

TEST_F(ServerTest, MissingRootAnswers404) {
  // Starting succeeds although the directory does not exist; its absence shows in the answer to
  // each request. The index.html redirect is decided from the path alone and still comes.
  Start((tmp_.path() / "absent").string());
  EXPECT_EQ(Get("/").status, 404u);
  EXPECT_EQ(Get("/index.html").status, 301u);
}

TEST_F(ServerTest, RequestsNeverLeaveTheServedTree) {
  Write("a.txt", "a");
  Start();
  // The secret file lies one level above root_, so /../secret taken literally would reach it. The
  // rows vary how the climb is written: plain dots, percent-encoded dots and slashes, backslashes,
  // zero bytes, and a target in absolute form.
  const std::string targets[] = {
      "/../secret",
      "/../../../../../../../../secret",
      "/%2e%2e/secret",
      "/%2E%2E%2Fsecret",
      "/a/..%2f..%2fsecret",
      "/..\\secret",
      "/%2e%2e%5csecret",
      "/..%5c..%5csecret",
      "/./.././secret",
      "//../secret",
      "/%00/../../secret",
      "/secret%00",
      "http://example/../secret",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    HttpResponse res = Get(target);
    // The same status as for a file that does not exist, so the answer does not tell whether the
    // path led to something.
    EXPECT_EQ(res.status, 404u);
    EXPECT_EQ(res.body.find("top secret"), std::string::npos);
  }
}

TEST_F(ServerTest, SymbolicLinksAreFollowedInsideTheTreeOnly) {
  Write("real/file.txt", "through the link");
  fs::create_symlink("real/file.txt", root_ / "link.txt");
  fs::create_symlink("real", root_ / "linkdir");
  // One link leads straight to a file outside the tree, the other to the directory that holds both
  // the secret and root_.
  fs::create_symlink(tmp_.path() / "secret", root_ / "passwd");
  fs::create_symlink(tmp_.path(), root_ / "outside");
  Start();
  EXPECT_EQ(Get("/link.txt").body, "through the link");
  EXPECT_EQ(Get("/linkdir/file.txt").body, "through the link");
  // What counts is where the file is: out of the tree and back is inside.
  EXPECT_EQ(Get("/outside/" + root_.filename().string() + "/link.txt").body, "through the link");
  // The form without the slash matters too: a directory inside the tree would get a redirect,
  // while this one must look like nothing at all.
  for (std::string target : {"/passwd", "/outside/secret", "/outside", "/outside/"}) {
    SCOPED_TRACE(target);
    HttpResponse res = Get(target);
    EXPECT_EQ(res.status, 404u);
    EXPECT_EQ(res.body, "404 page not found\n");
  }
}

TEST_F(ServerTest, EveryRequestReadsTheFileAnew) {
  Write("data.jsonp", "first");
  Start();
  EXPECT_EQ(Get("/data.jsonp").body, "first");
  // Write sets the same modification time again, so a copy kept by name and time would still look
  // current. The length changes as well, which would expose a size remembered from the first
  // request.
  Write("data.jsonp", "second, longer");
  EXPECT_EQ(Get("/data.jsonp").body, "second, longer");
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  Write("1.txt", "one");
  Write("2.txt", "two");
  Write("3.txt", "three");
  Start();
  HttpConnection connection(port_);
  // Sent in one write, so later requests wait in the server's input while earlier ones are
  // answered. The 404 in the middle must not end the connection.
  connection.Send(
      "GET /1.txt HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /missing HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /2.txt HTTP/1.1\r\nHost: t\r\n\r\n"
      "HEAD /3.txt HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /3.txt HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(connection.Read().body, "one");
  EXPECT_EQ(connection.Read().status, 404u);
  EXPECT_EQ(connection.Read().body, "two");
  // Read has to be told that this answers a HEAD: it announces five bytes that never come, and
  // waiting for them would swallow the next response.
  EXPECT_EQ(connection.Read(/*head=*/true).Header("Content-Length"), "5");
  EXPECT_EQ(connection.Read().body, "three");
}

// A malformed request among pipelined ones is answered 400 in its turn,
// after the answers to those before it, and the connection ends there.
TEST_F(ServerTest, MalformedRequestAmidPipelinedOnesIsAnswered400InItsTurn) {
  Write("a.txt", "a");
  Start();
  const std::string good = "GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n";
  for (std::string garbage :
       {"GARBAGE\r\n\r\n", "\r\n\r\n", "GET / HTTP/1.1\r\nno colon\r\n\r\n", "GET / HTTP/9.9\r\n\r\n"}) {
    SCOPED_TRACE(garbage);
    // In one write the bad request is already buffered while the first is being answered; in three
    // it may arrive later. Both ways must give the same result.
    for (bool apart : {false, true}) {
      RawClient client(port_);
      if (apart) {
        ASSERT_TRUE(client.Send(good));
        ASSERT_TRUE(client.Send(garbage));
        ASSERT_TRUE(client.Send(good));
      } else {
        ASSERT_TRUE(client.Send(good + garbage + good));
      }
      bool closed = false;
      const std::string raw = client.ReadUntilClosed(std::chrono::seconds(10), closed);
      EXPECT_TRUE(closed);
      // Exactly two statuses: the good request after the malformed one gets no answer.
      EXPECT_EQ(statusesIn(raw), (std::vector<unsigned>{200, 400})) << raw;
      EXPECT_TRUE(raw.ends_with("Connection: close\r\n\r\n400 Bad Request\n")) << raw;
    }
  }
}

// Each time limit, set small: the client that keeps no pace is disconnected,
// one that keeps it is served.
TEST_F(ServerTest, ClientsThatKeepNoPaceAreDisconnected) {
  Write("a.txt", "a");
  // At 16 MiB the file is meant to outgrow what the socket buffers on both sides hold, so sending
  // stalls once the client stops reading.
  std::string big(16 << 20, 'b');
  Write("big.dat", big);
  // sendfile to a socket that was shut down raises SIGPIPE; the command
  // ignores it for the whole process, and so does this test.
  std::signal(SIGPIPE, SIG_IGN);
  // Far below the 10 seconds the clients wait, so a connection seen as closed was ended by the
  // server and not given up by the client.
  constexpr std::chrono::milliseconds kLimit{300};
  ServerOptions options;
  options.header_timeout = kLimit;
  options.body_timeout = kLimit;
  options.idle_timeout = kLimit;
  options.send_timeout = kLimit;
  options.linger_timeout = kLimit;
  Start(2, options);
  const std::string good = "GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n";
  struct Case {
    std::string name;
    std::string sent;
    std::vector<unsigned> answered;
  };
  // An empty list means the connection ends without any response, as for a body that announces ten
  // bytes and stops after three. The rows with 200 are answered first and cut off afterwards.
  const Case cases[] = {
      {"nothing sent", "", {}},
      {"half a header", "GET /a.txt HTTP/1.1\r\nHo", {}},
      {"idle after a request", good, {200}},
      {"a body that stops", "PUT /a.txt HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc", {}},
      {"lingering after a close", "GET /a.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port_);
    ASSERT_TRUE(client.Send(c.sent));
    bool closed = false;
    const std::string raw = client.ReadUntilClosed(std::chrono::seconds(10), closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(statusesIn(raw), c.answered);
  }
  {
    SCOPED_TRACE("a header sent a byte at a time, each in time");
    RawClient client(port_);
    // These 142 bytes at 30 ms each take over four seconds, while no single gap comes near the 300
    // ms limit. The client is cut off only if the limit covers the whole header and does not start
    // again with each byte.
    const std::string header = "GET /a.txt HTTP/1.1\r\nHost: t\r\nX-Slow: " + std::string(100, 's') + "\r\n\r\n";
    bool refused = false;
    for (char c : header) {
      // Once the server has closed, a later send fails, which is one of two ways the end can show;
      // the other is the read after the loop.
      if (!client.Send(std::string(1, c))) {
        refused = true;
        break;
      }
      std::this_thread::sleep_for(kLimit / 10);
    }
    bool closed = false;
    const std::string raw = client.ReadUntilClosed(std::chrono::seconds(10), closed);
    EXPECT_TRUE(refused || closed);
    EXPECT_EQ(statusesIn(raw), std::vector<unsigned>{});
  }
  {
    SCOPED_TRACE("a reader that takes nothing");
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /big.dat HTTP/1.1\r\nHost: t\r\n\r\n"));
    // Four times the limit without a single read, long enough for the server to give up on the
    // stalled response.
    std::this_thread::sleep_for(kLimit * 4);
    bool closed = false;
    const std::string raw = client.ReadUntilClosed(std::chrono::seconds(10), closed);
    EXPECT_TRUE(closed);
    // What was already in the buffers still arrives, so the text need not be empty; it must fall
    // short of the file.
    EXPECT_LT(raw.size(), big.size());
  }
  {
    SCOPED_TRACE("requests in time on one connection");
    HttpConnection connection(port_);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(connection.Request("GET", "/a.txt").body, "a");
      // 100 ms, a third of the idle limit, so the connection has to stay open from one request to
      // the next.
      std::this_thread::sleep_for(kLimit / 3);
    }
  }
}

// Far more connections than the bound, all waiting for a request or
// sending half a header, leave room for a client that sends its requests.
TEST_F(ServerTest, ConnectionsOverTheBoundMakeRoomForNewOnes) {
  constexpr int kHeld = 2000;
  // The client ends and the server's ends are open in the same process and count against one
  // limit. The 200 on top of the held sockets leave room for the server's 64 connections and
  // whatever else is open.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < kHeld + 200 && files.rlim_max != files.rlim_cur) {
    // A process may raise its soft limit up to the hard one without privileges. If the hard one is
    // too low, the check below skips the test.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kHeld + 200);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kHeld + 200) GTEST_SKIP() << "the open-file limit holds too few connections";
  Write("a.txt", "a");
  ServerOptions options;
  options.max_connections = 64;
  Start(2, options);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(held.back()->connected()) << i;
    // The result is ignored because the server may already have closed this connection to make
    // room.
    if (i % 2 == 1) held.back()->Send("GET /a.txt HTTP/1.1\r\nHo");  // a slow header, never finished
  }
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    // A connection dropped before it is answered gives 0 here, so each of the twenty newcomers
    // must really be served.
    EXPECT_EQ(client.Status(std::chrono::seconds(10)), 200u);
  }
  // The room came from the held connections, all but the bound's worth closed.
  int closed = 0;
  for (auto& client : held) closed += client->ClosedByServer() ? 1 : 0;
  // At most 64 of the 2000 can still be open, so at least 1936 must be closed.
  EXPECT_GE(closed, kHeld - 64);
}

TEST_F(ServerTest, Http10ClosesUnlessAskedToKeepAlive) {
  Write("a.txt", "a");
  Start();
  {
    HttpConnection connection(port_);
    connection.Send("GET /a.txt HTTP/1.0\r\n\r\n");
    // Returns when the server closes, so getting here already shows that the connection was ended
    // without being asked.
    const std::string raw = connection.ReadUntilClosed();
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw;
    EXPECT_NE(raw.find("\r\nConnection: close\r\n"), std::string::npos) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\na")) << raw;
  }
  HttpConnection connection(port_);
  // HTTP/1.0 closes by default, so staying open needs the request header, and the answer repeats
  // it. The next request on the same connection asks for the opposite.
  connection.Send("GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  HttpResponse first = connection.Read();
  EXPECT_EQ(first.Header("Connection"), "keep-alive");
  connection.Send("GET /a.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(connection.Read().Header("Connection"), "close");
}

TEST_F(ServerTest, BadRequestsAreAnsweredAndTheConnectionClosed) {
  Write("a.txt", "a");
  Start();
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
    std::string body;
  };
  // The first two rows meet different limits: 70 KiB in one field is too much for a field though
  // far below the 1 MiB for the whole header. The HEAD row expects the status line and headers
  // without the text, even for an error.
  const Case cases[] = {
      {"header over 1 MiB", "GET /a.txt HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "431 Request Header Fields Too Large\n"},
      {"one field over 64 KiB", "GET /a.txt HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(70 << 10, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "431 Request Header Fields Too Large\n"},
      {"not HTTP", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"two lengths", "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"broken escape", "GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"broken escape, HEAD", "HEAD /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"no host in 1.1", "GET /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"relative target", "GET a.txt HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"a version other than 1.0 and 1.1", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(port_);
    connection.Send(c.request);
    // Followed by a good request that must go unanswered: the connection is closed.
    connection.Send("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n");
    const std::string raw = connection.ReadUntilClosed();
    EXPECT_TRUE(raw.starts_with(c.status_line + "\r\n")) << raw.substr(0, 200);
    EXPECT_NE(raw.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_TRUE(raw.ends_with("\r\n\r\n" + c.body)) << raw.substr(0, 200);
  }
  // The refusals ended their own connections; the server still takes new ones.
  EXPECT_EQ(Get("/a.txt").body, "a");
}

TEST_F(ServerTest, HeaderJustUnderTheLimitIsServed) {
  Write("a.txt", "a");
  Start();
  // Each field stays under the 64 KiB that one field may hold.
  std::string fields;
  // 31 fields of 32 KiB make 992 KiB, and the names and line ends add less than 1 KiB, so the
  // total stays below 1 MiB.
  for (int i = 0; i < 31; ++i) fields += "X-Big-" + std::to_string(i) + ": " + std::string(32 << 10, 'b') + "\r\n";
  // Keeps 200 bytes free for the request line and the fields the client adds itself, which count
  // towards the limit too.
  ASSERT_LT(fields.size(), (1u << 20) - 200);
  EXPECT_EQ(Get("/a.txt", fields).status, 200u);
}

TEST_F(ServerTest, IdleAndSlowClientsDoNotHoldTheThread) {
  Write("a.txt", "a");
  Start(/*threads=*/1);
  // Holding the connections here keeps them open until the test ends, so they are still pending
  // when the last request is made.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port_));
    if (i % 2 == 0) idle.back()->Send("GET /a.txt HTTP/1.1\r\nHo");  // half a request, never finished
  }
  // There is one thread, so a blocking read on any of the fifty connections would keep this
  // request waiting.
  EXPECT_EQ(Get("/a.txt").body, "a");
}

TEST_F(ServerTest, LargeFilesAndRangesOfThemStreamWhole) {
  std::string big(9 << 20, '\0');
  // The step is 15 modulo 26, so the text runs through all 26 letters (a, p, e and so on) before
  // it repeats. Data shifted by anything but a multiple of 26 bytes therefore compares unequal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  Write("big.dat", big);
  Write("medium.dat", big.substr(0, 100 << 10));
  Start();
  HttpConnection connection(port_);
  EXPECT_EQ(connection.Request("GET", "/big.dat").body, big);
  EXPECT_EQ(connection.Request("GET", "/medium.dat").body, big.substr(0, 100 << 10));
  HttpResponse part = connection.Request("GET", "/big.dat", "Range: bytes=1000000-8000000\r\n");
  EXPECT_EQ(part.status, 206u);
  // Both ends of a range are included: 8000000 - 1000000 + 1 is 7000001 bytes.
  EXPECT_EQ(part.body, big.substr(1000000, 7000001));
  // A tiny and a large range together, so the multipart answer also has to stream a part of about
  // 3 MB. The length announced in advance must match what arrives, boundaries included.
  HttpResponse parts = connection.Request("GET", "/big.dat", "Range: bytes=0-2,-3000000\r\n");
  EXPECT_NE(parts.body.find(big.substr(big.size() - 3000000)), std::string::npos);
  EXPECT_EQ(parts.Header("Content-Length"), std::to_string(parts.body.size()));
}

// A handler's exception ends only its own request, answered there; it is
// not a failure the server notes.
TEST(ServerFailures, HandlerThatThrowsIsAnswered500AndServingGoesOn) {
  // The notice callback may run on the server's thread, so the list is guarded. Both are declared
  // before the server, which holds references to them through the callback.
  std::mutex mutex;
  std::vector<std::string> notices;
  const Handler handler = [](const Request& req) {
    if (req.target() == "/throw") throw std::runtime_error("handler failed");
    return TextReply(200, "200 OK");
  };
  auto server = Server::Listen("127.0.0.1:0", handler, [&](const base::Error& notice) {
    std::lock_guard lock(mutex);
    notices.push_back(notice.message());
  });
  ASSERT_TRUE(server) << server.error().message();
  // From here to the join the checks are EXPECT and not ASSERT: returning early would destroy a
  // thread still joinable, which ends the process.
  std::thread thread([&] { (void)(*server)->Run(1); });
  HttpResponse failed = Fetch((*server)->Port(), "GET", "/throw");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.body, "500 Internal Server Error\n");
  // The connection that carried the exception is closed; the next request is served by the same
  // single thread.
  EXPECT_FALSE(failed.keep_alive);
  EXPECT_EQ(Fetch((*server)->Port(), "GET", "/next").body, "200 OK\n");
  (*server)->Stop();
  thread.join();
  std::lock_guard lock(mutex);
  EXPECT_EQ(notices, std::vector<std::string>{});
}

TEST(ServerListen, FailuresNameTheOperationTheAddressAndTheReason) {
  // Kept alive for the whole test, so its port stays taken although the server never runs.
  auto holder = Server::Listen("127.0.0.1:0", NewStaticHandler("."), ignore);
  ASSERT_TRUE(holder);
  const std::string taken = "127.0.0.1:" + std::to_string((*holder)->Port());
  struct Case {
    std::string addr;
    std::string want;
  };
  const Case cases[] = {
      {taken, "listen tcp " + taken + ": bind: address already in use"},
      {"nonsense", "listen tcp nonsense: missing port in address"},
      {"1:2:3", "listen tcp 1:2:3: too many colons in address"},
      {"[::1:80", "listen tcp [::1:80: missing ']' in address"},
      {"127.0.0.1:99999", "listen tcp 127.0.0.1:99999: invalid port"},
      {"127.0.0.1:nosuchservice", "listen tcp 127.0.0.1:nosuchservice: unknown port"},
      {"192.0.2.1:8080", "listen tcp 192.0.2.1:8080: bind: cannot assign requested address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    auto server = Server::Listen(c.addr, NewStaticHandler("."), ignore);
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error().message(), c.want);
  }
  // The system's error number is kept beside the text, so a caller can tell a taken port without
  // reading the message.
  EXPECT_EQ(Server::Listen(taken, NewStaticHandler("."), ignore).error().errnum(), EADDRINUSE);
}

TEST(ServerListen, AcceptsNamesAndEmptyHosts) {
  // A missing number after the colon counts as port 0, so the system picks one here as well.
  for (std::string addr : {"localhost:0", "[::1]:0", "127.0.0.1:"}) {
    SCOPED_TRACE(addr);
    auto server = Server::Listen(addr, NewStaticHandler("."), ignore);
    // A machine without IPv6 cannot bind ::1; that is its reason, not ours.
    if (!server && addr == "[::1]:0") continue;
    ASSERT_TRUE(server) << server.error().message();
    EXPECT_NE((*server)->Port(), 0);
  }
  // An empty host is every interface: only inside a network that has
  // nothing but loopback.
  std::string why_not;
  const auto listened = testing::InPrivateNetwork(
      [] {
        auto server = Server::Listen(":0", NewStaticHandler("."), ignore);
        if (!server) return server.error().message();
        return std::string((*server)->Port() != 0 ? "listening" : "port 0");
      },
      why_not);
  // No result means the private network could not be set up, and why_not holds the reason; a
  // failed Listen inside it comes back as text and fails the comparison instead.
  if (!listened) GTEST_SKIP() << why_not;
  EXPECT_EQ(*listened, "listening");
}

}  // namespace
}  // namespace ruv::serve
