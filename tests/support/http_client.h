// A small blocking HTTP/1.1 client for tests: one connection to a loopback
// port, raw bytes out, responses parsed by Beast.
#pragma once

#ifndef BOOST_BEAST_USE_STD_STRING_VIEW
#define BOOST_BEAST_USE_STD_STRING_VIEW
#endif

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ruv::testing {

struct HttpResponse {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // without Date, which changes
  std::string body;
  bool keep_alive = true;

  // The first value of that header, or "" when absent.
  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (boost::beast::iequals(key, name)) return value;
    }
    return "";
  }
  bool Has(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (boost::beast::iequals(key, name)) return true;
    }
    return false;
  }
};

class HttpConnection {
 public:
  // Connects to 127.0.0.1:port, retrying for up to five seconds while
  // nothing listens yet (a server process still starting).
  explicit HttpConnection(uint16_t port) : socket_(io_) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    boost::system::error_code ec;
    do {
      socket_.close(ec);
      socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    throw boost::system::system_error(ec, "connect");
  }

  void Send(std::string_view raw) { boost::asio::write(socket_, boost::asio::buffer(raw.data(), raw.size())); }

  // Reads one response; for an answer to HEAD pass head, as it has no body.
  HttpResponse Read(bool head = false) {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.skip(head);
    http::read(socket_, buffer_, parser);
    HttpResponse out;
    const auto& res = parser.get();
    out.status = res.result_int();
    for (const auto& field : res) {
      if (!boost::beast::iequals(field.name_string(), "Date")) {
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
    }
    out.body = res.body();
    out.keep_alive = res.keep_alive();
    return out;
  }

  // One request and its response; extra is header lines, each ending
  // "\r\n", and body is sent after the header as it is.
  HttpResponse Request(std::string_view method, std::string_view target, std::string_view extra = "",
                       std::string_view body = "") {
    Send(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n" +
         std::string(body));
    return Read(method == "HEAD");
  }

  // Everything the server sends until it closes the connection.
  std::string ReadUntilClosed() {
    std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    buffer_.consume(buffer_.size());
    boost::system::error_code ec;
    char chunk[65536];
    for (;;) {
      size_t n = socket_.read_some(boost::asio::buffer(chunk), ec);
      out.append(chunk, n);
      if (ec) break;
    }
    return out;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// One request on a fresh connection.
inline HttpResponse Fetch(uint16_t port, std::string_view method, std::string_view target,
                          std::string_view extra = "") {
  HttpConnection connection(port);
  return connection.Request(method, target, extra);
}

}  // namespace ruv::testing
