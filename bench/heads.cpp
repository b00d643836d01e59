// Many large request heads at once against an HTTP server on 127.0.0.1.
//
//   bench-heads PORT CONNECTIONS HEAD_BYTES TOKEN
//
// Opens every connection first, then writes on each a POST /mcp head of HEAD_BYTES (a filler
// header makes up the size) without its final empty line, so that the server holds all of them
// at once; then completes each request with a ping and reads every answer. Prints one JSON
// object: how many got an answer, how many of those were 200, and the time taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd = -1;
  std::string out;  // still to be written
  size_t sent = 0;
  std::string in;
  bool done = false;
};

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    std::perror("connect");
    std::exit(2);
  }
  return fd;
}

// Writes and reads on every connection until each has nothing left to write and, when `read`,
// has its answer (or was closed), or the deadline passes.
void pump(std::vector<Connection>& connections, bool read, Clock::time_point deadline) {
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<Connection*> owners;
    for (auto& c : connections) {
      if (c.done) continue;
      const bool writing = c.sent < c.out.size();
      if (!writing && !read) continue;
      polled.push_back(
          {c.fd, static_cast<short>((writing ? POLLOUT : 0) | (read ? POLLIN : 0)), 0});
      owners.push_back(&c);
    }
    if (polled.empty() || Clock::now() > deadline) return;
    if (poll(polled.data(), polled.size(), 1000) < 0) return;
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection& c = *owners[i];
      if (polled[i].revents & POLLOUT) {
        const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN) c.done = true;
      }
      if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) c.in.append(buffer, static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN)) c.done = true;
        // An answer is complete once its declared body has arrived.
        const auto head_end = c.in.find("\r\n\r\n");
        const auto length_at = c.in.find("Content-Length: ");
        if (head_end != std::string::npos && length_at != std::string::npos &&
            c.in.size() >=
                head_end + 4 + std::strtoul(c.in.c_str() + length_at + 16, nullptr, 10)) {
          c.done = true;
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench-heads PORT CONNECTIONS HEAD_BYTES TOKEN\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const size_t head_bytes = std::strtoul(argv[3], nullptr, 10);
  const std::string token = argv[4];
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::string head =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nX-Fill: ";
  head.append(head_bytes - head.size() - 4, 'a');
  head += "\r\n";  // the final empty line follows with the body

  const auto start = Clock::now();
  std::vector<Connection> connections(static_cast<size_t>(count));
  for (auto& c : connections) {
    c.fd = connect_to(port);
    c.out = head;
  }
  pump(connections, false, start + std::chrono::seconds(60));
  for (auto& c : connections) {
    c.out += "\r\n" + body;
    c.done = false;
  }
  pump(connections, true, start + std::chrono::seconds(120));

  int answered = 0, ok = 0;
  for (auto& c : connections) {
    if (c.in.size() >= 12) ++answered;
    if (c.in.rfind("HTTP/1.1 200", 0) == 0) ++ok;
    close(c.fd);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("{\"connections\":%d,\"answered\":%d,\"ok\":%d,\"ms\":%.0f}\n", count, answered, ok,
              ms);
  return 0;
}
