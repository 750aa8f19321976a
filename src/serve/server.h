// The HTTP server that puts a handler on a TCP address.
#pragma once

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

// HTTP/1.0 and 1.1 on one TCP listener: persistent connections, pipelined
// requests answered in order, no time limits. Every socket operation is
// asynchronous, so idle and slow clients hold no thread; a header over 1 MiB
// (or one field over the 64 KiB the parser's field store holds) is answered
// 431 and a malformed request 400, each closing the connection.
class Server {
 public:
  // Binds and listens on addr ("host:port"; an empty host is every
  // interface, an empty addr is port 80, port 0 picks a free port). Errors
  // read "listen tcp ADDR: reason", e.g. "listen tcp :8080: bind: address
  // already in use". Temporary accept failures are retried and given to
  // notice, e.g. "accept tcp ADDR: too many open files; retrying in 5ms".
  static base::Result<std::unique_ptr<Server>> Listen(std::string_view addr, Handler handler, Notice notice);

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
  struct State;
  explicit Server(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Serves the tree under dir on addr until serving fails; returns that failure.
base::Status ServeDir(std::string_view dir, std::string_view addr, Notice notice);

}  // namespace ruv::serve
