// Many large request heads at once against an HTTP server on 127.0.0.1.
//
//   bench-heads PORT CONNECTIONS HEAD_BYTES TOKEN
//
// Opens every connection first, then writes on each a POST /mcp head of HEAD_BYTES (a filler
// header makes up the size) without its final empty line, so that the server holds all of them
// at once; then completes each request with a ping and reads every answer. Prints one JSON
// object: how many got an answer, how many of those were 200, and the time taken.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loopback_clients.h"

using bench::Clock;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench-heads PORT CONNECTIONS HEAD_BYTES TOKEN\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const size_t head_bytes = std::strtoul(argv[3], nullptr, 10);
  const std::string token = argv[4];
  bench::raise_open_files();

  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::string head =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nX-Fill: ";
  head.append(head_bytes - head.size() - 4, 'a');
  head += "\r\n";  // the final empty line follows with the body

  const auto start = Clock::now();
  std::vector<bench::Connection> connections(static_cast<size_t>(count));
  for (auto& c : connections) {
    c.fd = bench::connect_to(port);
    c.out = head;
  }
  bench::pump(connections, false, start + std::chrono::seconds(60));
  for (auto& c : connections) {
    c.out += "\r\n" + body;
    c.done = false;
  }
  bench::pump(connections, true, start + std::chrono::seconds(120));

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
