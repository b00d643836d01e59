// HTTP/1.1 written by hand over a loopback socket, so that tests control every header byte.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tevra::test {

struct RawResponse {
  int status = 0;                              // 0: no response
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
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

// One open connection that the test writes to piece by piece.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool send(const std::string& bytes);

 private:
  int fd_;
};

}  // namespace tevra::test
