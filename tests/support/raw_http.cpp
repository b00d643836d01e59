/*
 * Speaks HTTP/1.1 over loopback TCP with Boost.Asio, driving each socket on an io_context of the
 * calling thread. RawConnection gathers received bytes in pending_ through read_some, which runs
 * one asynchronous read against a deadline. receive parses pending_ after each read and returns a
 * response once its head and announced body are complete, keeping later bytes for the next call.
 * raw_http chains connect, send, receive and ends_silently.
 */
#include "support/raw_http.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <vector>

namespace tevra::test {

namespace {

using Clock = std::chrono::steady_clock;

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Each thread drives its own connections.
asio::io_context& thread_io() {
  // thread_local, so a socket made on one thread is bound to that thread's io_context and must be
  // driven there.
  static thread_local asio::io_context io;
  return io;
}

// The response at the start of `text` and its length in bytes, once its head and the body its
// Content-Length announces are complete. Without a Content-Length, the body is the rest of the
// text when `to_end`, else empty.
std::optional<std::pair<RawResponse, size_t>> parse(const std::string& text, bool to_end) {
  RawResponse response;
  const auto head_end = text.find("\r\n\r\n");
  if (text.size() < 12 || head_end == std::string::npos) return std::nullopt;
  // The status is bytes 9–11 of the status line: "HTTP/1.1 404 Not Found" gives 404. stoi throws
  // on anything that is not a number.
  response.status = std::stoi(text.substr(9, 3));
  size_t line = text.find("\r\n") + 2;
  while (line < head_end) {
    const size_t end = text.find("\r\n", line);
    const std::string header = text.substr(line, end - line);
    const auto colon = header.find(':');
    std::string name = header.substr(0, colon);
    // Names are lower-cased, and a repeated header keeps only its last value.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    response.headers[name] = value;
    line = end + 2;
  }
  const size_t body_start = head_end + 4;
  // Example: the head ends at offset 40, so the body starts at 44. With 50 bytes, no
  // Content-Length and to_end, the body is 6 bytes. With "Content-Length: 5", 48 bytes are still
  // incomplete and 49 are enough.
  size_t length = to_end ? text.size() - body_start : 0;
  if (response.has("content-length")) length = std::stoul(response.headers["content-length"]);
  if (text.size() < body_start + length) return std::nullopt;
  response.body = text.substr(body_start, length);
  response.text = text.substr(0, body_start + length);
  // The second value is the number of bytes used, so receive erases exactly this response from
  // pending_.
  return std::make_pair(std::move(response), body_start + length);
}

}  // namespace

RawResponse raw_http(int port, const std::string& request, std::chrono::milliseconds wait) {
  RawConnection connection(port);
  connection.send(request);
  RawResponse response = connection.receive(wait);
  // Whether the server then closes is checked only after a response actually arrived.
  if (response.status != 0) response.closed = connection.ends_silently(wait);
  return response;
}

std::string http_request(const std::string& method, const std::string& path,
                         const std::vector<std::string>& headers, const std::string& body) {
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  for (const auto& header : headers) request += header + "\r\n";
  // A POST always announces a length, even 0, while other methods do so only with a body.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "Connection: close\r\n\r\n" + body;
  return request;
}

struct RawConnection::Socket {
  tcp::socket socket{thread_io()};
};

RawConnection::RawConnection(int port) : socket_(std::make_unique<Socket>()) {
  boost::system::error_code ec;
  socket_->socket.connect({asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)}, ec);
  // A failed connect leaves socket_ null, so send and read_some return false from then on.
  if (ec) socket_.reset();
}

RawConnection::~RawConnection() = default;

bool RawConnection::connected() const { return socket_ != nullptr; }

bool RawConnection::send(const std::string& bytes) {
  if (!socket_) return false;
  boost::system::error_code ec;
  asio::write(socket_->socket, asio::buffer(bytes), ec);
  return !ec;
}

bool RawConnection::read_some(Clock::time_point deadline) {
  if (!socket_ || ended_) return false;
  char buffer[65536];
  bool done = false;
  size_t count = 0;
  boost::system::error_code error;
  socket_->socket.async_read_some(asio::buffer(buffer),
                                  [&](boost::system::error_code ec, size_t n) {
                                    done = true;
                                    error = ec;
                                    count = n;
                                  });
  asio::io_context& io = thread_io();
  // The previous run left the context stopped; without restart, run_until would return at once.
  io.restart();
  if (deadline > Clock::now()) {
    io.run_until(deadline);
  } else {
    // When the deadline has already passed, only handlers that are ready now run.
    io.poll();
  }
  if (!done) {
    // Nothing came in time: the read is cancelled and its handler run before `buffer` goes.
    socket_->socket.cancel();
    io.restart();
    io.run();
    if (error == asio::error::operation_aborted) return true;
  }
  // Any error, including end of file, marks the connection ended for good.
  if (error) {
    ended_ = true;
    return false;
  }
  pending_.append(buffer, count);
  return true;
}

RawResponse RawConnection::receive(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    // Before the end, a response without Content-Length is taken at once with an empty body. After
    // the end, its body is everything received.
    if (auto parsed = parse(pending_, ended_)) {
      pending_.erase(0, parsed->second);
      return std::move(parsed->first);
    }
    // At the end or the deadline, whatever parses is returned and the rest is thrown away. An
    // incomplete response gives status 0.
    if (!read_some(deadline) || Clock::now() >= deadline) {
      auto parsed = parse(pending_, true);
      pending_.clear();
      return parsed ? std::move(parsed->first) : RawResponse{};
    }
  }
}

bool RawConnection::ends_silently(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // Keeps reading while nothing has arrived. It is true only when the end comes with no further
  // bytes.
  while (pending_.empty() && read_some(deadline) && Clock::now() < deadline) {
  }
  return ended_ && pending_.empty();
}

}  // namespace tevra::test
