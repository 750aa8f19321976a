#include "serve/server.h"

#include <netdb.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "base/parallel_for.h"
#include "base/text.h"
#include "serve/http_date.h"

namespace ruv::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr uint32_t kHeaderLimit = 1 << 20;
// File ranges up to this size are read and travel in the same write as the
// header; larger ones go by sendfile, which measured faster from about this
// size on (a 21 KB script: some 20% more requests per second).
constexpr uint64_t kInlineLimit = 8 << 10;
// One sendfile call moves at most this much, and a connection yields its
// thread to the others after this much, so one fast reader cannot starve them.
constexpr size_t kSendfileChunk = 1 << 20;
constexpr size_t kYieldAfter = 4 << 20;
// A read buffer that grew past this for a large header is shrunk again
// before the next request, so idle connections stay small.
constexpr size_t kKeptBuffer = 64 << 10;
// Before closing, at most this much unread input is drained.
constexpr size_t kLingerBytes = 1 << 20;
// At most this much is read from a socket at once.
constexpr size_t kReadSize = 64 << 10;
// Descriptors the process holds besides connections and the files they
// send: the standard streams, the listener, the event loop's own, and what
// a sanitizer keeps open.
constexpr size_t kOwnFiles = 32;
// How often the time limits are checked, at most and at least.
constexpr std::chrono::milliseconds kFinestCheck{5};
constexpr std::chrono::milliseconds kCoarsestCheck{1000};

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds::rep;
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

Nanos nowNanos() { return Clock::now().time_since_epoch().count(); }

// Beast's parser filling a request header, dropping the body as it arrives
// so the next request on the connection can follow. Beast's field store
// throws on a name or value over 64 KiB; here that is a header too large,
// answered like any other.
class RequestParser : public http::basic_parser<true> {
 public:
  Request& get() { return header_; }

 private:
  void on_request_impl(http::verb method, std::string_view method_str, std::string_view target, int version,
                       ErrorCode& ec) override {
    guard(ec, [&] {
      header_.target(target);
      if (method != http::verb::unknown) {
        header_.method(method);
      } else {
        header_.method_string(method_str);
      }
      header_.version(static_cast<unsigned>(version));
    });
  }
  void on_response_impl(int, std::string_view, int, ErrorCode&) override {}
  void on_field_impl(http::field name, std::string_view name_string, std::string_view value, ErrorCode& ec) override {
    guard(ec, [&] { header_.insert(name, name_string, value); });
  }
  void on_header_impl(ErrorCode&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, ErrorCode&) override {}
  size_t on_body_impl(std::string_view body, ErrorCode&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, std::string_view, ErrorCode&) override {}
  size_t on_chunk_body_impl(std::uint64_t, std::string_view body, ErrorCode&) override { return body.size(); }
  void on_finish_impl(ErrorCode&) override {}

  template <typename Store>
  static void guard(ErrorCode& ec, Store store) {
    try {
      store();
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
    }
  }

  Request header_;
};

// "Date" changes once a second; each thread keeps the text of the current one.
const std::string& currentDate() {
  // Safe per thread: the one caller copies the text out before its thread calls again.
  thread_local std::time_t shown = -1;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != shown) {
    shown = now;
    text = FormatHttpDate(now);
  }
  return text;
}

std::string systemReason(const ErrorCode& ec) {
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category()) {
    return base::ErrnoText(ec.value());
  }
  return ec.message();
}

class Connection;

// How many connections beyond the bound may still be closing before
// accepting waits for them.
size_t mostClosing(size_t most) { return std::max<size_t>(most / 8, 4); }

// The open connections of a server, for the two things done to them from
// outside: closing those past their time limit, and closing those that
// wait, the longest waiting first, when a new one finds the bound reached.
//
// Thread safety: every member takes the one mutex. A connection enters at
// accept and leaves when it closes its socket, which it does while holding
// the mutex (Connection::abort), so a connection found in the table has an
// open socket, and shutting that socket down from another thread never
// reaches a descriptor reused since. The shutdown only ends the socket's
// traffic; its pending operation then fails on the connection's own thread,
// which closes the socket and leaves the table.
// The mutex is a lock around this table, not a way of running work on
// threads: the serving threads are base::RunOnThreads's, and the lock only
// keeps the table whole while their handlers add, remove and shut down
// connections at once.
class ConnectionTable {
 public:
  explicit ConnectionTable(size_t most) : most_(most) {}

  struct Entry {
    Connection* connection;
    bool shut = false;  // shut down already: no longer counted
  };
  using Place = std::list<Entry>::iterator;

  // Adds c at place; when that makes more than the bound, shuts down the
  // waiting connection that waited longest (c itself when no other waits).
  void Add(Connection* c, std::optional<Place>& place);
  // Shuts down every connection past its deadline.
  void Expire();
  // Whether so many connections that were shut down have not closed yet
  // that accepting more could run out of descriptors.
  bool Crowded() {
    std::lock_guard lock(mutex_);
    return entries_.size() >= most_ + mostClosing(most_);
  }
  // Runs close with the mutex held and removes the connection at place,
  // if it is still there.
  template <typename Close>
  void Remove(std::optional<Place>& place, Close close) {
    std::lock_guard lock(mutex_);
    close();
    if (!place) return;
    if (!(*place)->shut) --live_;
    entries_.erase(*place);
    place.reset();
  }

 private:
  void shut(Entry& e);

  std::mutex mutex_;
  std::list<Entry> entries_;
  size_t live_ = 0;  // entries not shut down
  const size_t most_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Tcp::socket socket, std::shared_ptr<const Handler> handler, ConnectionTable& table,
             const ServerOptions& options)
      : socket_(std::move(socket)), handler_(std::move(handler)), table_(table), options_(options) {}
  ~Connection() { abort(); }

  void Start() {
    ErrorCode ec;
    socket_.set_option(Tcp::no_delay(true), ec);
    // sendfile must see a full socket as EAGAIN, not block the thread.
    socket_.native_non_blocking(true, ec);
    if (ec) return abort();
    readRequest();
  }

  // Read by the table from any thread; written by the connection's own.
  Nanos Deadline() const { return deadline_.load(std::memory_order_relaxed); }
  Nanos WaitingSince() const { return waiting_since_.load(std::memory_order_relaxed); }
  int NativeHandle() { return socket_.native_handle(); }
  // Called by the table with its mutex held: the socket is open.
  void Shutdown() { ::shutdown(socket_.native_handle(), SHUT_RDWR); }

  // Adds the connection to the table, which may close it at once.
  void Enter() { table_.Add(this, place_); }

  void abort() {
    table_.Remove(place_, [this] {
      ErrorCode ec;
      socket_.close(ec);
    });
  }

 private:
  enum class Reading { kHeader, kBody };

  // Time limits: the deadline is now plus limit; kNever while the handler works.
  void limit(std::chrono::milliseconds limit) {
    deadline_.store(nowNanos() + std::chrono::nanoseconds(limit).count(), std::memory_order_relaxed);
  }
  void noLimit() { deadline_.store(kNever, std::memory_order_relaxed); }
  // Whether the table may close the connection to free a slot: while it
  // waits for a request, receives its header or lingers.
  void waiting(bool yes) { waiting_since_.store(yes ? nowNanos() : kNever, std::memory_order_relaxed); }

  void readRequest() {
    if (buffer_.size() == 0 && buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // Bodies are dropped as they arrive, so their size costs nothing. (An
    // empty optional would compare as a zero limit in this Beast version.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    reading_ = Reading::kHeader;
    // Between requests the idle limit holds until the next one begins.
    idle_ = answered_ && buffer_.size() == 0;
    limit(idle_ ? options_.idle_timeout : options_.header_timeout);
    waiting(true);
    parse();
  }

  // Parses what the buffer holds and reads on until the header, or the
  // message, is complete. Beast's own read would do the same, but would not
  // tell when the first byte of a request arrives.
  void parse() {
    for (;;) {
      if (reading_ == Reading::kHeader ? parser_->is_header_done() : parser_->is_done()) {
        return reading_ == Reading::kHeader ? onHeader() : respond();
      }
      if (buffer_.size() == 0) break;
      ErrorCode ec;
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more || (!ec && used == 0)) break;
      if (ec) return onReadError(ec);
    }
    const size_t size = beast::read_size(buffer_, kReadSize);
    if (size == 0) return onReadError(http::error::header_limit);
    socket_.async_read_some(buffer_.prepare(size), [self = shared_from_this()](ErrorCode ec, size_t n) {
      self->buffer_.commit(n);
      // The end of the stream before a message is complete ends the
      // connection without a reply, as does any failure to read.
      if (ec) return self->abort();
      if (self->idle_) {
        self->idle_ = false;
        self->limit(self->options_.header_timeout);
      } else if (self->reading_ == Reading::kBody) {
        self->limit(self->options_.body_timeout);
      }
      self->parse();
    });
  }

  void onHeader() {
    waiting(false);
    if (parser_->is_done()) return respond();
    const auto& req = parser_->get();
    if (req.version() == 11 && beast::iequals(req[http::field::expect], "100-continue")) {
      out_ = "HTTP/1.1 100 Continue\r\n\r\n";
      limit(options_.send_timeout);
      asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](ErrorCode ec, size_t) {
        if (ec) return self->abort();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    reading_ = Reading::kBody;
    limit(options_.body_timeout);
    parse();
  }

  void onReadError(ErrorCode ec) {
    if (ec == http::error::header_limit) return send(TextReply(431, "431 Request Header Fields Too Large", true), 11);
    if (ec != http::error::end_of_stream && ec != http::error::partial_message &&
        &ec.category() == &http::make_error_code(http::error::bad_target).category()) {
      return send(TextReply(400, "400 Bad Request", true), 11);
    }
    abort();
  }

  void respond() {
    noLimit();
    answered_ = true;
    const auto& req = parser_->get();
    // The parser takes only HTTP/1.0 and 1.1.
    const unsigned version = req.version();
    if (version == 11 && req.find(http::field::host) == req.end()) {
      return send(TextReply(400, "400 Bad Request", true), version);
    }
    Reply reply;
    try {
      reply = (*handler_)(req);
      if (!parser_->keep_alive()) reply.close = true;
    } catch (const std::exception&) {
      reply = TextReply(500, "500 Internal Server Error", true);
    }
    send(std::move(reply), version);
  }

  void send(Reply reply, unsigned version) {
    waiting(false);
    noLimit();
    reply_ = std::move(reply);
    piece_ = 0;
    out_.clear();
    out_ += "HTTP/1.1 ";
    out_ += std::to_string(reply_.status);
    out_ += ' ';
    out_ += http::obsolete_reason(http::int_to_status(reply_.status));
    out_ += "\r\nDate: ";
    out_ += currentDate();
    out_ += "\r\n";
    for (const auto& [name, value] : reply_.headers) {
      out_ += name;
      out_ += ": ";
      out_ += value;
      out_ += "\r\n";
    }
    if (reply_.close) {
      out_ += "Connection: close\r\n";
    } else if (version == 10) {
      out_ += "Connection: keep-alive\r\n";
    }
    out_ += "\r\n";
    out_pos_ = 0;
    pump();
  }

  // Sends the reply: the header, body text and small file ranges gathered
  // into out_ and written together, large ranges straight from the file with
  // sendfile. Writes are tried at once and wait for the socket only when it
  // is full, so a reply that fits costs no trip through the event loop.
  void pump() {
    std::vector<BodyPiece>& body = reply_.body;
    size_t sent = 0;
    for (;;) {
      while (reply_.send_body && piece_ < body.size()) {
        BodyPiece& piece = body[piece_];
        out_ += piece.text;
        piece.text.clear();
        if (piece.length > kInlineLimit || (piece.length > 0 && out_.size() - out_pos_ > kInlineLimit)) break;
        if (piece.length > 0 && !readInline(piece)) return abort();
        ++piece_;
      }
      const bool file_follows = reply_.send_body && piece_ < body.size();
      while (out_pos_ < out_.size()) {
        ssize_t n = ::send(socket_.native_handle(), out_.data() + out_pos_, out_.size() - out_pos_,
                           MSG_NOSIGNAL | (file_follows ? MSG_MORE : 0));
        if (n >= 0) {
          out_pos_ += static_cast<size_t>(n);
        } else if (errno == EAGAIN) {
          return waitWritable();
        } else if (errno != EINTR) {
          return abort();
        }
      }
      out_.clear();
      out_pos_ = 0;
      if (!file_follows) return finishReply();
      BodyPiece& piece = body[piece_];
      while (piece.length > 0) {
        if (sent >= kYieldAfter) {
          // Let the thread serve other connections before going on.
          asio::post(socket_.get_executor(), [self = shared_from_this()] { self->pump(); });
          return;
        }
        off_t offset = static_cast<off_t>(piece.offset);
        ssize_t n = ::sendfile(socket_.native_handle(), reply_.file->fd(), &offset,
                               static_cast<size_t>(std::min<uint64_t>(piece.length, kSendfileChunk)));
        if (n > 0) {
          piece.offset += static_cast<uint64_t>(n);
          piece.length -= static_cast<uint64_t>(n);
          sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
          return waitWritable();
        } else if (n == 0 || errno != EINTR) {
          return abort();  // a write error, or the file shrank under us
        }
      }
      ++piece_;
    }
  }

  void waitWritable() {
    // A client that takes nothing of the reply for the send limit is dropped.
    limit(options_.send_timeout);
    socket_.async_wait(Tcp::socket::wait_write, [self = shared_from_this()](ErrorCode ec) {
      if (ec) return self->abort();
      self->pump();
    });
  }

  // Appends the piece's file bytes to out_. A file that shrank since it was
  // measured cannot fill the promised length: the connection is dropped.
  bool readInline(BodyPiece& piece) {
    const size_t at = out_.size();
    const size_t want = at + piece.length;
    bool complete = true;
    // The size handed to the callback is not used: this library version
    // passes the grown capacity there instead of the size asked for.
    out_.resize_and_overwrite(want, [&](char* buf, size_t) {
      auto n = reply_.file->ReadAt(buf + at, piece.length, piece.offset);
      complete = n && *n == piece.length;
      return complete ? want : at;
    });
    piece.length = 0;
    return complete;
  }

  void finishReply() {
    const bool close = reply_.close;
    reply_ = Reply();  // closes the file now, not at the next request
    if (close) return lingerAndClose();
    readRequest();
  }

  // Half-closes, then reads and drops what the client still sends until it
  // closes too, a megabyte arrived or the linger limit passed, so unread
  // input cannot turn the close into a reset that destroys the reply before
  // the client reads it.
  void lingerAndClose() {
    ErrorCode ec;
    socket_.shutdown(Tcp::socket::shutdown_send, ec);
    if (ec) return abort();
    limit(options_.linger_timeout);
    waiting(true);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](ErrorCode ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kLingerBytes) return self->abort();
      self->drain();
    });
  }

  Tcp::socket socket_;
  std::shared_ptr<const Handler> handler_;
  ConnectionTable& table_;
  std::optional<ConnectionTable::Place> place_;  // guarded by the table's mutex
  const ServerOptions& options_;
  std::atomic<Nanos> deadline_{kNever};       // when the connection is closed unless it gets on
  std::atomic<Nanos> waiting_since_{kNever};  // since when it may be closed to free a slot
  Reading reading_ = Reading::kHeader;
  bool idle_ = false;      // between requests, no byte of the next one yet
  bool answered_ = false;  // a reply went out already
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Reply reply_;
  size_t piece_ = 0;    // the body piece being sent
  std::string out_;     // bytes waiting to be written
  size_t out_pos_ = 0;  // how many of them are written
  size_t drained_ = 0;
  char drain_[4096];
};

void ConnectionTable::shut(Entry& e) {
  e.connection->Shutdown();
  e.shut = true;
  --live_;
}

void ConnectionTable::Add(Connection* c, std::optional<Place>& place) {
  std::lock_guard lock(mutex_);
  place = entries_.insert(entries_.end(), {c});
  ++live_;
  if (live_ <= most_) return;
  Entry* longest = nullptr;
  for (Entry& e : entries_) {
    if (!e.shut && e.connection->WaitingSince() != kNever &&
        (longest == nullptr || e.connection->WaitingSince() < longest->connection->WaitingSince())) {
      longest = &e;
    }
  }
  shut(longest != nullptr ? *longest : entries_.back());
}

void ConnectionTable::Expire() {
  std::lock_guard lock(mutex_);
  const Nanos now = nowNanos();
  for (Entry& e : entries_) {
    if (!e.shut && e.connection->Deadline() <= now) shut(e);
  }
}

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port", "[v6]:port" and ":port"; the empty address is port 80.
base::Result<HostPort> splitHostPort(std::string_view addr) {
  if (addr.empty()) return HostPort{"", "80"};
  if (addr.starts_with('[')) {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return base::Fail("missing ']' in address");
    if (close + 1 >= addr.size() || addr[close + 1] != ':') return base::Fail("missing port in address");
    return HostPort{std::string(addr.substr(1, close - 1)), std::string(addr.substr(close + 2))};
  }
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return base::Fail("missing port in address");
  if (addr.substr(0, colon).find(':') != std::string_view::npos) return base::Fail("too many colons in address");
  return HostPort{std::string(addr.substr(0, colon)), std::string(addr.substr(colon + 1))};
}

// A decimal port or a service name; empty means any free port.
base::Result<uint16_t> resolvePort(const std::string& port) {
  if (port.empty()) return 0;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec == std::errc() && end == port.data() + port.size()) {
    if (value > 65535) return base::Fail("invalid port");
    return static_cast<uint16_t>(value);
  }
  servent entry;
  servent* found = nullptr;
  char buf[1024];
  if (::getservbyname_r(port.c_str(), "tcp", &entry, buf, sizeof buf, &found) != 0 || found == nullptr) {
    return base::Fail("unknown port");
  }
  return ntohs(static_cast<uint16_t>(found->s_port));
}

// The addresses to try, best first: for an empty host, IPv6 "any" (which
// also takes IPv4 connections) then IPv4 "any"; for a name, its addresses
// with IPv4 first, as a name like "localhost" is meant.
base::Result<std::vector<asio::ip::address>> resolveHost(const std::string& host) {
  if (host.empty()) return std::vector<asio::ip::address>{asio::ip::address_v6::any(), asio::ip::address_v4::any()};
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
    return base::Fail("lookup " + host + ": " +
                      (rc == EAI_SYSTEM ? base::ErrnoText(errno) : base::LowerFirstLetter(gai_strerror(rc))));
  }
  std::vector<asio::ip::address> v4, v6;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      Tcp::endpoint ep;
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      v4.push_back(ep.address());
    } else if (ai->ai_family == AF_INET6) {
      Tcp::endpoint ep;
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      v6.push_back(ep.address());
    }
  }
  ::freeaddrinfo(found);
  v4.insert(v4.end(), v6.begin(), v6.end());
  if (v4.empty()) return base::Fail("lookup " + host + ": no suitable address");
  return v4;
}

}  // namespace

struct Server::Shared {
  Shared(Handler h, Notice n, std::string a, ServerOptions o)
      : handler(std::make_shared<const Handler>(std::move(h))),
        notice(std::move(n)),
        addr(std::move(a)),
        options(o),
        table(o.max_connections != 0 ? o.max_connections : ConnectionLimit()),
        check_every(std::clamp(
            std::min({o.header_timeout, o.body_timeout, o.idle_timeout, o.send_timeout, o.linger_timeout}) / 4,
            kFinestCheck, kCoarsestCheck)) {}

  // Opens, binds and listens; on failure names the step: "bind: reason".
  base::Status open(const Tcp::endpoint& endpoint, bool any_v6) {
    ErrorCode ec;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return base::Fail(base::Error("socket: " + systemReason(ec), ec.value()));
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (any_v6) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(endpoint, ec);
    if (ec) {
      acceptor.close();
      return base::Fail(base::Error("bind: " + systemReason(ec), ec.value()));
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      acceptor.close();
      return base::Fail(base::Error("listen: " + systemReason(ec), ec.value()));
    }
    return {};
  }

  void accept() {
    if (table.Crowded()) {
      // Let the connections shut down to free a slot close first.
      retry_timer.expires_after(kFinestCheck);
      retry_timer.async_wait([this](ErrorCode) { accept(); });
      return;
    }
    // No strand: a connection never has two operations in flight, so its
    // handlers run one after another whichever thread picks them up. The
    // table reaches it from other threads only to shut its socket down.
    acceptor.async_accept(ioc, [this](ErrorCode ec, Tcp::socket socket) {
      if (!ec) {
        retry_delay = std::chrono::milliseconds(0);
        auto connection = std::make_shared<Connection>(std::move(socket), handler, table, options);
        connection->Enter();
        connection->Start();
        return accept();
      }
      if (ec == asio::error::operation_aborted) return;
      switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: {
          // Out of descriptors or memory: wait for connections to end.
          retry_delay =
              std::min(std::max(retry_delay * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
          notice(base::Error("accept tcp " + addr + ": " + systemReason(ec) + "; retrying in " +
                                 std::to_string(retry_delay.count()) + "ms",
                             ec.value()));
          retry_timer.expires_after(retry_delay);
          retry_timer.async_wait([this](ErrorCode) { accept(); });
          return;
        }
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM: return accept();  // that one connection failed, not the listener
        default: failure = base::Error("accept tcp " + addr + ": " + systemReason(ec), ec.value()); ioc.stop();
      }
    });
  }

  // Closes the connections past their time limits, then waits for the next round.
  void expire() {
    table.Expire();
    expire_timer.expires_after(check_every);
    expire_timer.async_wait([this](ErrorCode ec) {
      if (!ec) expire();
    });
  }

  std::shared_ptr<const Handler> handler;
  Notice notice;
  std::string addr;  // as shown in messages
  const ServerOptions options;
  ConnectionTable table;
  const std::chrono::milliseconds check_every;  // how often the time limits are checked
  asio::io_context ioc;
  asio::steady_timer expire_timer{ioc};
  Tcp::acceptor acceptor{ioc};
  asio::steady_timer retry_timer{ioc};
  std::chrono::milliseconds retry_delay{0};
  std::optional<base::Error> failure;  // set once, read after the threads end
};

Server::Server(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}
Server::~Server() = default;

base::Result<std::unique_ptr<Server>> Server::Listen(std::string_view addr, Handler handler, Notice notice,
                                                     ServerOptions options) {
  const std::string shown = addr.empty() ? ":80" : std::string(addr);
  auto fail = [&](const base::Error& cause) { return base::Fail(base::Error::Wrap("listen tcp " + shown, cause)); };
  auto host_port = splitHostPort(addr);
  if (!host_port) return fail(host_port.error());
  auto port = resolvePort(host_port->port);
  if (!port) return fail(port.error());
  auto addresses = resolveHost(host_port->host);
  if (!addresses) return fail(addresses.error());
  auto shared = std::make_unique<Shared>(std::move(handler), std::move(notice), shown, options);
  base::Status opened;
  for (const asio::ip::address& address : *addresses) {
    const bool any_v6 = host_port->host.empty() && address.is_v6();
    opened = shared->open(Tcp::endpoint(address, *port), any_v6);
    // Without IPv6 on the machine, "every interface" falls back to IPv4.
    if (opened || !(any_v6 && opened.error().errnum() == EAFNOSUPPORT)) break;
  }
  if (!opened) return fail(opened.error());
  return std::unique_ptr<Server>(new Server(std::move(shared)));
}

uint16_t Server::Port() const {
  ErrorCode ec;
  return shared_->acceptor.local_endpoint(ec).port();
}

base::Status Server::Run(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  shared_->accept();
  shared_->expire();
  auto work = [this] {
    // A handler that throws ends only its own call, not the thread.
    for (;;) {
      try {
        shared_->ioc.run();
        return;
      } catch (const std::exception& e) {
        shared_->notice(base::Error(e.what()));
      }
    }
  };
  base::RunOnThreads(threads, [&](unsigned) { work(); });
  if (shared_->failure) return base::Fail(*shared_->failure);
  return {};
}

void Server::Stop() { shared_->ioc.stop(); }

size_t ConnectionLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kMostConnections;
  const size_t limit = static_cast<size_t>(files.rlim_cur);
  // Each connection and a file it sends, and an eighth more closing: 9/4
  // descriptors a connection.
  return std::clamp<size_t>(limit > 2 * kOwnFiles ? (limit - kOwnFiles) * 4 / 9 : limit / 4, 1, kMostConnections);
}

base::Status ServeDir(std::string_view dir, std::string_view addr, Notice notice) {
  // As many descriptors as the system lets this process have: the soft
  // limit of 1,024 many systems start with would hold few connections.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  auto server = Server::Listen(addr, NewStaticHandler(std::string(dir)), std::move(notice));
  if (!server) return base::Fail(server.error());
  return (*server)->Run();
}

}  // namespace ruv::serve
