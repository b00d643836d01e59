// HTTP/1.1 written by hand over a loopback socket, so that tests control every header byte.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tevra::test {

struct RawResponse {
  int status = 0;                              // 0: no response
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string text;     // every byte of the response as received
  bool closed = false;  // raw_http: the server closed the connection after it
  bool has(const std::string& name) const { return headers.count(name) != 0; }
};

// Sends `request` as is and reads the response until the server closes the connection or the
// wait ends. Adds nothing: the request must carry its own Connection: close.
RawResponse raw_http(int port, const std::string& request,
                     std::chrono::milliseconds wait = std::chrono::seconds(10));

// A request with the given headers (each "Name: value"), Content-Length when there is a body,
// and Connection: close.
std::string http_request(const std::string& method, const std::string& path,
                         const std::vector<std::string>& headers, const std::string& body = "");

// One open connection that the test writes to piece by piece and reads answers from one by one.
// A connection is used by the thread that made it.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const;
  bool send(const std::string& bytes);
  // The next response, complete with the body its Content-Length announces; status 0 when the
  // connection ended or the wait passed first.
  RawResponse receive(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // True when the server ends the connection within the wait without sending anything more.
  bool ends_silently(std::chrono::milliseconds wait = std::chrono::seconds(10));

 private:
  // Reads what arrives before the deadline (what has arrived, when it has passed); false once
  // the connection has ended.
  bool read_some(std::chrono::steady_clock::time_point deadline);

  struct Socket;
  std::unique_ptr<Socket> socket_;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace tevra::test
