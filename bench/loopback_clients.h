// Many plain HTTP/1.1 client connections to a server on 127.0.0.1, driven together by poll(2)
// from one thread: what the benchmarks that load the HTTP server share.
#pragma once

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

namespace bench {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd = -1;
  std::string out;  // still to be written
  size_t sent = 0;
  std::string in;
  bool done = false;
};

// As many descriptors as the system lets this process have.
inline void raise_open_files() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

inline int connect_to(int port) {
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

// True once `in` holds a whole answer: its head and the body its Content-Length declares.
inline bool answer_complete(const std::string& in) {
  const auto head_end = in.find("\r\n\r\n");
  const auto length_at = in.find("Content-Length: ");
  return head_end != std::string::npos && length_at != std::string::npos &&
         in.size() >= head_end + 4 + std::strtoul(in.c_str() + length_at + 16, nullptr, 10);
}

// Writes and reads on every connection until each has nothing left to write and, when `read`,
// has its answer (or was closed), or the deadline passes.
inline void pump(std::vector<Connection>& connections, bool read, Clock::time_point deadline) {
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
        char buffer[65536];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) c.in.append(buffer, static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN)) c.done = true;
        if (answer_complete(c.in)) c.done = true;
      }
    }
  }
}

}  // namespace bench
