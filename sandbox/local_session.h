// The local server's inside, shared by its plain and TLS builds: the accepting engine and one
// connection's session, written once for any stream type.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <array>
#include <atomic>
#include <optional>
#include <thread>

#include "sandbox/local_server.h"

namespace sandbox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct LocalServer::Engine {
  // The threads share one io_context. Each accepted socket gets a strand of its own from
  // make_strand, so one connection's handlers never run at the same time.
  static constexpr int k_threads = 4;

  explicit Engine(Handler h) : handler(std::move(h)) {}

  // Binds and listens; the error is the system's description.
  tevra::Result<void, std::string> listen(uint16_t port) {
    boost::system::error_code ec;
    // Opened and bound by hand: the acceptor's convenience constructor would allow address reuse.
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::loopback(), port}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return tevra::unexpected(ec.message());
    return {};
  }

  void run() {
    // The first accept is queued before the threads start, so that io.run() has work and does not
    // return at once.
    accept();
    for (int i = 0; i < k_threads; ++i) threads.emplace_back([this] { io.run(); });
  }

  void accept() {
    acceptor.async_accept(
        asio::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
          // Cancellation ends the accepting chain. Any other error only skips that connection, and
          // accepting goes on.
          if (ec == asio::error::operation_aborted) return;
          if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);  // answers are not held back
            open(std::move(socket), next_connection++);
          }
          accept();
        });
  }

  // Members in this order, so that the sessions die with the io_context before what they use.
  Handler handler;
  std::function<void(tcp::socket, uint64_t)> open;  // starts a session on an accepted socket
  asio::io_context io;
  tcp::acceptor acceptor{io};
  uint64_t next_connection = 1;  // touched only by the accepting chain
  std::vector<std::thread> threads;
};

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // A request whose head or body goes over these limits fails the read, and the connection is
  // closed.
  static constexpr size_t k_head_limit = 64 * 1024;
  static constexpr size_t k_body_limit = 64 * 1024 * 1024;

  Session(Stream stream, const Handler& handler, uint64_t connection)
      : stream_(std::move(stream)),
        handler_(handler),
        connection_(connection),
        timer_(stream_.get_executor()) {}

  void read_request() {
    // A fresh parser is made for each request. buffer_ is kept across requests, so bytes that
    // arrived beyond the previous request are read as the start of the next one.
    parser_.emplace();
    parser_->header_limit(k_head_limit);
    parser_->body_limit(k_body_limit);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_request(ec); });
  }

  Stream& stream() { return stream_; }

  // Errors are ignored because the connection is ending either way. On a TLS stream only the
  // socket beneath it is closed.
  void close() {
    auto& socket = beast::get_lowest_layer(stream_).socket();
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  void on_request(beast::error_code ec) {
    // Any read error, the client closing the connection included, ends the session.
    if (ec) return close();
    auto& request = parser_->get();
    ServedRequest seen;
    seen.method = std::string(request.method_string());
    seen.target = std::string(request.target());
    for (const auto& field : request) {
      seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    seen.body = std::move(request.body());
    seen.connection = connection_;
    // On a connection's first request served_ is 0, so reused is false; from the second request on
    // it is true.
    seen.reused = served_++ > 0;
    // The request's keep-alive choice is echoed in the reply. When it is false, the connection is
    // closed after the write.
    keep_alive_ = request.keep_alive();
    ServedReply reply;
    try {
      reply = handler_(seen);
    } catch (...) {
      reply = {};
      reply.status = 500;
      reply.body = "handler failed";
      reply.content_type = "text/plain";
    }
    // With a delay of zero or less the answer goes out at once; otherwise the timer runs on the
    // session's own executor.
    if (reply.delay.count() <= 0) return answer(std::move(reply), seen.reused);
    timer_.expires_after(reply.delay);
    timer_.async_wait([self = this->shared_from_this(), reply = std::move(reply),
                       reused = seen.reused](beast::error_code) mutable {
      self->answer(std::move(reply), reused);
    });
  }

  void answer(ServedReply reply, bool reused) {
    // Misbehaviours return before a response is built. CloseIfReused on a connection's first
    // request falls through to the normal answer.
    switch (reply.misbehaviour) {
      case Misbehaviour::Close:
        return close();
      case Misbehaviour::CloseIfReused:
        if (reused) return close();
        break;
      case Misbehaviour::Stall:
        return stall();
      case Misbehaviour::EndlessBody:
        return write_raw(endless_head(), &Session::write_endless);
      case Misbehaviour::ResetMidBody:
        return write_raw(partial_answer(), &Session::reset);
      case Misbehaviour::None:
        break;
    }
    // response_ is a member so that it outlives the asynchronous write; it is reset so that
    // nothing from a previous answer remains.
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(reply.status));
    if (!reply.content_type.empty()) response_.insert("Content-Type", reply.content_type);
    for (const auto& [name, value] : reply.headers) response_.insert(name, value);
    response_.body() = std::move(reply.body);
    response_.keep_alive(keep_alive_);
    // Sets Content-Length from the body.
    response_.prepare_payload();
    http::async_write(stream_, response_,
                      [self = this->shared_from_this()](beast::error_code ec, size_t) {
                        // Reading again on the same connection is what makes later requests count
                        // as reused.
                        if (ec || !self->keep_alive_) return self->close();
                        self->read_request();
                      });
  }

  // Reads on (and drops what arrives) only to notice when the client leaves.
  void stall() {
    // Whatever the client sends is read into scratch_ and dropped; the first read error, such as
    // the client leaving, closes the session.
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->close();
                              self->stall();
                            });
  }

  static std::string chunk(std::string_view data) {
    char size[24];
    // The size is written in hex. For example, a 5-byte "hello" gives "5\r\nhello\r\n", and 64 KiB
    // gives a size line of "10000".
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
  }

  static std::string endless_head() {
    // The first chunk opens a JSON string that no later chunk closes.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
           "Transfer-Encoding: chunked\r\n\r\n" +
           chunk(R"({"rsp_cd":"00000","rsp_msg":"ok","Out":")");
  }

  static std::string partial_answer() {
    // Declares a 4096-byte body but carries only a few dozen bytes of unfinished JSON before the
    // reset.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
           "Content-Length: 4096\r\n\r\n"
           R"({"rsp_cd":"00000","rsp_msg":"ok","Out":{"OrdNo":)";
  }

  void write_raw(std::string bytes, void (Session::*then)()) {
    // raw_ holds the bytes so they outlive the write. `then` runs only after a successful write.
    raw_ = std::move(bytes);
    asio::async_write(stream_, asio::buffer(raw_),
                      [self = this->shared_from_this(), then](beast::error_code ec, size_t) {
                        if (ec) return self->close();
                        ((*self).*then)();
                      });
  }

  void write_endless() {
    // The chunk is built once (64 KiB of 'x') and sent again and again until a write fails.
    if (endless_chunk_.empty()) endless_chunk_ = chunk(std::string(64 * 1024, 'x'));
    asio::async_write(stream_, asio::buffer(endless_chunk_),
                      [self = this->shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->close();
                        self->write_endless();
                      });
  }

  // Ends the connection with a reset instead of an orderly close.
  void reset() {
    auto& socket = beast::get_lowest_layer(stream_).socket();
    boost::system::error_code ignored;
    // Lingering on with a zero timeout makes close send a reset instead of an orderly shutdown.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  Stream stream_;
  // A reference to the Engine's handler, shared by every session.
  const Handler& handler_;
  uint64_t connection_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::string raw_;
  std::string endless_chunk_;
  std::array<char, 4096> scratch_;
  int served_ = 0;
  bool keep_alive_ = true;
};

}  // namespace sandbox
