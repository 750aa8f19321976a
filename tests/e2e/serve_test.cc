// The serve command through the built binary: its console lines, exit codes
// and a running server reached over loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/background.h"
#include "support/http_client.h"
#include "support/network.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// A loopback socket listening on a port the system chose; holds the port
// while it lives.
class PortHolder {
 public:
  // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname
  // then writes the port it chose into the same struct. The socket must listen as well as be
  // bound, since it stands for a server that already has the address.
  PortHolder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The checks stop at the first failure, so bind and the calls after it see a valid descriptor.
    // len goes in as the size of the struct, and getsockname may change it.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot hold a loopback port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~PortHolder() { Release(); }
  // Setting the descriptor to -1 makes a second call do nothing, so an explicit release before the
  // destructor closes the socket once. port_ is kept, so port() and addr() still answer
  // afterwards.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A free loopback port for a server process to take. Another process could
// take it first, which on a test machine does not happen in practice.
std::string freeAddr() { return PortHolder().addr(); }

// A running `ruv serve` (or any command line ending in it), stopped by its
// pid when the test ends. Its output goes to files beside the served tree.
class ServeProcess : public BackgroundProcess {
 public:
  // The output directory is separate from cwd because a test may serve cwd itself and then wants
  // the two log files elsewhere.
  ServeProcess(std::vector<std::string> argv, const fs::path& cwd, const fs::path& output_dir)
      : BackgroundProcess(std::move(argv), cwd, output_dir / "serve.out", output_dir / "serve.err", SIGTERM) {}
};

uint16_t portOf(const std::string& addr) { return static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1))); }

constexpr std::string_view kListing =
    "Usage of serve:\n"
    "  -addr string\n"
    "    \tlisten address (host:port) (default \":8080\")\n"
    "  -dir string\n"
    "    \treport directory to serve (default \"ruv\")\n";

// Asking for help exits 0 and a bad flag exits 2, yet both print the listing on standard error and
// leave standard output empty. A flag error puts its one-line reason before the listing.
TEST(Serve, HelpAndFlagErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"serve", "-h"}, 0, std::string(kListing)},
      {{"serve", "--help"}, 0, std::string(kListing)},
      {{"serve", "-x"}, 2, "flag provided but not defined: -x\n" + std::string(kListing)},
      {{"serve", "-addr"}, 2, "flag needs an argument: -addr\n" + std::string(kListing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProcessResult result = RunRuv(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// Both failures exit 1, not the 2 of a flag error, because the command line itself parses. The
// serving line goes to standard output before the address is tried, so it appears even when
// listening fails.
TEST(Serve, ListenFailurePrintsTheServingLineThenTheErrorAndExits1) {
  // Must stay alive until the loop is done: its destructor frees the port, and the first case
  // would then start a server that does not return.
  PortHolder taken;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"serve", "-addr", taken.addr()},
       "ruv serve: serving ruv on " + taken.addr() + "\n",
       "ruv serve: listen tcp " + taken.addr() + ": bind: address already in use\n"},
      {{"serve", "-dir", "some dir", "-addr", "nonsense"},
       "ruv serve: serving some dir on nonsense\n",
       "ruv serve: listen tcp nonsense: missing port in address\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProcessResult result = RunRuv(c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(Serve, ServesTheDirectoryUntilStopped) {
  TempDir tmp;
  tmp.WriteFile("ruv/index.html", "<!doctype html><title>report</title>");
  tmp.WriteFile("here.txt", "working directory");
  // The holder inside freeAddr is gone when the call returns, so the port is free again by the
  // time the server binds it.
  const std::string addr = freeAddr();
  // Flags after the first positional argument are not parsed.
  ServeProcess server({RuvBinary(), "serve", "-addr", addr, "extra", "-dir", "elsewhere"}, tmp.path(), tmp.path());
  HttpResponse res = Fetch(portOf(addr), "GET", "/");
  EXPECT_EQ(res.status, 200u);
  EXPECT_EQ(res.body, "<!doctype html><title>report</title>");
  // The index file is redirected to its directory, so the page has one address.
  EXPECT_EQ(Fetch(portOf(addr), "GET", "/index.html").Header("Location"), "./");
  EXPECT_EQ(server.Out(), "ruv serve: serving ruv on " + addr + "\n");
  EXPECT_EQ(server.Err(), "");
  // Checked last, so that it also shows the server outliving the requests above.
  EXPECT_FALSE(server.Ended());
}

TEST(Serve, EmptyDirServesTheWorkingDirectoryAndAMissingOneAnswers404) {
  TempDir tmp;
  // The first server serves tmp itself, so its log files go to a directory of their own and stay
  // out of the served tree.
  TempDir logs;
  tmp.WriteFile("here.txt", "working directory");
  const std::string empty_addr = freeAddr();
  // An empty -dir is a value of its own and means the working directory; it does not fall back to
  // the default ruv, which does not exist in this tree.
  ServeProcess cwd_server({RuvBinary(), "serve", "-dir", "", "-addr", empty_addr}, tmp.path(), logs.path());
  EXPECT_EQ(Fetch(portOf(empty_addr), "GET", "/here.txt").body, "working directory");

  const std::string missing_addr = freeAddr();
  // A missing directory does not stop the server from starting: it prints its serving line as
  // usual and the request gets the 404.
  ServeProcess missing_server({RuvBinary(), "serve", "-dir", "does-not-exist", "-addr", missing_addr}, tmp.path(),
                              tmp.path());
  HttpResponse res = Fetch(portOf(missing_addr), "GET", "/");
  EXPECT_EQ(res.status, 404u);
  EXPECT_EQ(res.body, "404 page not found\n");
  EXPECT_EQ(missing_server.Out(), "ruv serve: serving does-not-exist on " + missing_addr + "\n");
}

// The defaults listen on every interface, so the server runs in a network
// of its own that has only loopback, where port 8080 is also always free.
TEST(Serve, DefaultsServeRuvOnPort8080) {
  TempDir tmp;
  tmp.WriteFile("ruv/index.html", "default report");
  std::string why_not;
  // The body and both output streams are joined with bars into one string, the single value handed
  // back, and compared after the private network is done. The expected text ends in a bar because
  // standard error is empty.
  const auto seen = InPrivateNetwork(
      [&] {
        ServeProcess server({RuvBinary(), "serve"}, tmp.path(), tmp.path());
        const std::string body = Fetch(8080, "GET", "/").body;
        return body + "|" + server.Out() + "|" + server.Err();
      },
      why_not);
  if (!seen) GTEST_SKIP() << why_not;
  EXPECT_EQ(*seen, "default report|ruv serve: serving ruv on :8080\n|");
}

TEST(Serve, UnreadableFileAnswers403) {
  TempDir tmp;
  tmp.WriteFile("root/open.txt", "anyone may read this");
  tmp.WriteFile("root/locked.txt", "only the owner");
  // Owner-only access is enough when the test runs as root: root owns the file, and the server
  // runs under another user. The other branch has to take the owner's access away too.
  fs::permissions(tmp.path() / "root/locked.txt", fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> argv = {RuvBinary(), "serve", "-dir", (tmp.path() / "root").string()};
  if (::geteuid() == 0) {
    // Root reads every file, so the server runs as nobody; nobody must still
    // reach the tree, and its output goes where nobody may write.
    fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(tmp.path() / "root", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                             fs::perms::group_read | fs::perms::others_read);
    // A trial run of `true` with the same options tells a machine where setpriv cannot switch
    // users from a server that fails, so the test is skipped there.
    if (RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"}).exit_code != 0) {
      GTEST_SKIP() << "setpriv cannot drop privileges here, so root would read the locked file";
    }
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    // Here the server runs as the file's owner, so the owner's read permission has to go as well.
    fs::permissions(tmp.path() / "root/locked.txt", fs::perms::none);
  }
  const std::string addr = freeAddr();
  argv.insert(argv.end(), {"-addr", addr});
  ServeProcess server(argv, tmp.path(), tmp.path());
  EXPECT_EQ(Fetch(portOf(addr), "GET", "/open.txt").body, "anyone may read this");
  HttpResponse res = Fetch(portOf(addr), "GET", "/locked.txt");
  EXPECT_EQ(res.status, 403u);
  EXPECT_EQ(res.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.body, "403 Forbidden\n");
}

// A loopback connection to port, for clients the server may never answer:
// its reads give up after patience, so the test fails instead of hanging.
int connectWithPatience(uint16_t port, int patience_seconds) {
  // Returns a connected descriptor that the caller must close, or -1 when no socket or connection
  // could be made. Once the receive timeout passes, recv returns -1, which ends a caller's read
  // loop just as a closed connection does.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{patience_seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Under a limit of 64 open files, 2,000 connections that wait or send half
// a header still leave room for a client that sends its requests: the
// server closes the longest waiting ones instead of running out of
// descriptors.
TEST(Serve, HeldConnectionsUnderATightFileLimitMakeRoom) {
  constexpr int kHeld = 2000;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // The clients live in this process and need 2,200 descriptors. The soft limit is raised as far
  // as the hard one allows: a hard limit of 1,024 gives 1,024, and the next check skips the test.
  if (files.rlim_cur < kHeld + 200 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kHeld + 200);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kHeld + 200) GTEST_SKIP() << "this process may not open enough files for the clients";
  TempDir tmp;
  tmp.WriteFile("root/a.txt", "still serving");
  const std::string addr = freeAddr();
  // prlimit sets both the soft and the hard limit to 64 for the server alone, so it cannot simply
  // raise its own limit; this process keeps the larger one.
  ServeProcess server({"prlimit", "--nofile=64:64", RuvBinary(), "serve", "-dir", "root", "-addr", addr}, tmp.path(),
                      tmp.path());
  // One answered request before the crowd arrives shows that the server is up, so later failures
  // come from the held connections.
  EXPECT_EQ(Fetch(portOf(addr), "GET", "/a.txt").body, "still serving");
  std::vector<int> held;
  for (int i = 0; i < kHeld; ++i) {
    const int fd = connectWithPatience(portOf(addr), 10);
    if (fd < 0) break;
    held.push_back(fd);
    // Even connections send nothing, odd ones stop inside a header name, so both kinds of waiting
    // are covered. The server may have closed the connection by now; MSG_NOSIGNAL turns the
    // SIGPIPE that would end the test into an error, which is ignored.
    if (i % 2 == 1) (void)::send(fd, "GET /a.txt HTTP/1.1\r\nHo", 24, MSG_NOSIGNAL);
  }
  EXPECT_EQ(held.size(), size_t{kHeld});
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const int fd = connectWithPatience(portOf(addr), 10);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /a.txt HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string raw;
    char buf[4096];
    // The request asks for the connection to be closed, so reading until recv returns 0 collects
    // the whole response.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw;
    // The blank line directly before the text and nothing after it show that the body arrived
    // whole and without chunk framing.
    EXPECT_TRUE(raw.ends_with("\r\n\r\nstill serving")) << raw;
  }
  // The held connections are closed only after the ten requests, since closing them earlier would
  // take the pressure off the server.
  for (int fd : held) ::close(fd);
  EXPECT_FALSE(server.Ended()) << server.Err();
  EXPECT_EQ(server.Err(), "");
}

TEST(Serve, BuiltReportIsServedAtTheRoot) {
  TempDir tmp;
  // The iterator yields a directory before what it contains, so a subdirectory's copy exists by
  // the time its files are copied. examples/shell/x becomes ruv/shell/x.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(RUV_SOURCE_DIR) / "examples")) {
    const fs::path target = tmp.path() / "ruv" / fs::relative(entry.path(), fs::path(RUV_SOURCE_DIR) / "examples");
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::copy_file(entry.path(), target);
    }
  }
  // Conversion has to come before the report, which reads the per-class files; the shell module's
  // data file is fetched below.
  ASSERT_EQ(RunRuv({"convert", "ruv/shell"}, tmp.path()).exit_code, 0);
  ProcessResult report = RunRuv({"report"}, tmp.path());
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::string addr = freeAddr();
  ServeProcess server({RuvBinary(), "serve", "-addr", addr}, tmp.path(), tmp.path());
  const uint16_t port = portOf(addr);
  HttpResponse page = Fetch(port, "GET", "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, tmp.ReadFile("ruv/index.html"));
  // Each name starts with a slash, so the same string serves as the request path and, after "ruv",
  // as the path of the file on disk. The bytes sent must equal the bytes the report wrote.
  for (std::string script : {"/modules.jsonp", "/data.jsonp", "/data.shell-tests.jsonp"}) {
    SCOPED_TRACE(script);
    HttpResponse data = Fetch(port, "GET", script);
    EXPECT_EQ(data.status, 200u);
    EXPECT_EQ(data.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(data.body, tmp.ReadFile("ruv" + script));
  }
  EXPECT_EQ(Fetch(port, "GET", "/viewer.js").Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(Fetch(port, "GET", "/viewer.css").Header("Content-Type"), "text/css; charset=utf-8");
}

}  // namespace
}  // namespace ruv::testing
