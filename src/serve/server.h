// The HTTP server that puts a handler on a TCP address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "serve/static_handler.h"

namespace ruv::serve {

// Told of each failure the server survives and goes on after: an accept
// that failed for want of descriptors or memory and is retried, or an
// exception that escaped a serving thread's work (a handler's own is
// answered 500 instead). Called from the serving threads; the caller decides
// where the notice goes, as the server prints nothing itself.
using Notice = std::function<void(const base::Error&)>;

// How long a client may take, each a time without the progress named: the
// whole header of a request from its first byte (of a new connection's
// first request, from the connection), the next byte of a body, the first
// byte of the next request on a kept-alive connection, and taking the next
// byte of a reply. Long enough for any slow but working client; short
// enough that a client which holds a connection and does nothing lets it go.
inline constexpr std::chrono::milliseconds kHeaderTimeout{20'000};
inline constexpr std::chrono::milliseconds kBodyTimeout{60'000};
inline constexpr std::chrono::milliseconds kIdleTimeout{60'000};
inline constexpr std::chrono::milliseconds kSendTimeout{60'000};
// After the last reply of a closing connection, how long unread input is
// drained for before the connection is closed anyway.
inline constexpr std::chrono::milliseconds kLingerTimeout{5'000};
// The most connections served at once, whatever the open-file limit allows.
inline constexpr size_t kMostConnections = 10'000;

// The time limits and the connection bound of a server; the defaults are
// the constants above, and tests set small ones.
struct ServerOptions {
  std::chrono::milliseconds header_timeout = kHeaderTimeout;
  std::chrono::milliseconds body_timeout = kBodyTimeout;
  std::chrono::milliseconds idle_timeout = kIdleTimeout;
  std::chrono::milliseconds send_timeout = kSendTimeout;
  std::chrono::milliseconds linger_timeout = kLingerTimeout;
  // The most connections open at once; 0 takes ConnectionLimit().
  size_t max_connections = 0;
};

// The connection bound for the current open-file limit: four ninths of
// what the limit leaves after a few descriptors of the process's own, as a
// connection may hold a file open while it sends it and connections closed
// to free a slot take a moment to let go of theirs; at most kMostConnections.
size_t ConnectionLimit();

// HTTP/1.0 and 1.1 on one TCP listener: persistent connections, pipelined
// requests answered in order. Every socket operation is asynchronous, so
// idle and slow clients hold no thread; a header over 1 MiB (or one field
// over the 64 KiB the parser's field store holds) is answered 431 and a
// malformed request 400, each closing the connection. A client that keeps
// no pace (ServerOptions) is disconnected. At the connection bound a new
// connection is still served: the connections waiting for a request or
// still sending their header, or lingering after their last reply, are
// closed to free a slot, the longest waiting first; when none is, the new
// connection is closed instead.
class Server {
 public:
  // Binds and listens on addr ("host:port"; an empty host is every
  // interface, an empty addr is port 80, port 0 picks a free port). Errors
  // read "listen tcp ADDR: reason", e.g. "listen tcp :8080: bind: address
  // already in use". Temporary accept failures are retried and given to
  // notice, e.g. "accept tcp ADDR: too many open files; retrying in 5ms".
  static base::Result<std::unique_ptr<Server>> Listen(std::string_view addr, Handler handler, Notice notice,
                                                      ServerOptions options = {});

  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port actually bound.
  uint16_t Port() const;

  // Serves on threads threads (0: one per core) until Stop() or until
  // accepting fails for good, which is returned.
  base::Status Run(unsigned threads = 0);

  // Makes Run return; callable from any thread.
  void Stop();

 private:
  // What the serving threads share: the listening socket, the connection
  // table, the timers, the handler and the first failure to accept.
  struct Shared;
  explicit Server(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

// Serves the tree under dir on addr until serving fails; returns that
// failure. Raises the process's open-file limit to its hard limit first, so
// the connection bound is as high as the system allows.
base::Status ServeDir(std::string_view dir, std::string_view addr, Notice notice);

}  // namespace ruv::serve
