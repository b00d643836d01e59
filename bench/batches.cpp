// Clients that send a large batch and do not read its answer, against an HTTP server on
// 127.0.0.1.
//
//   bench-batches PORT CONNECTIONS ELEMENTS TOKEN HOLD_MS
//
// Opens every connection and writes on each a POST /mcp of one batch of ELEMENTS tools/list
// calls, reading nothing; waits HOLD_MS while the server answers into connections that nobody
// reads (the caller reads the server's peak memory afterwards); then reads every connection until
// its answer is whole or the server has ended it. Prints one JSON object: the size of a request,
// how many answers arrived whole, how many connections ended first, and the time taken.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loopback_clients.h"

using bench::Clock;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench-batches PORT CONNECTIONS ELEMENTS TOKEN HOLD_MS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const int elements = std::atoi(argv[3]);
  const std::string token = argv[4];
  const auto hold = std::chrono::milliseconds(std::atol(argv[5]));
  bench::raise_open_files();

  std::string batch = "[";
  for (int id = 0; id < elements; ++id) {
    batch += (id ? "," : "") + std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) +
             R"(,"method":"tools/list"})";
  }
  batch += "]";
  const std::string request =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(batch.size()) +
      "\r\n\r\n" + batch;

  const auto start = Clock::now();
  std::vector<bench::Connection> connections(static_cast<size_t>(count));
  for (auto& c : connections) {
    c.fd = bench::connect_to(port);
    c.out = request;
  }
  bench::pump(connections, false, start + std::chrono::seconds(60));
  std::this_thread::sleep_for(hold);
  bench::pump(connections, true, Clock::now() + std::chrono::seconds(60));

  int whole = 0, ended = 0;
  for (auto& c : connections) {
    if (c.in.rfind("HTTP/1.1 200", 0) == 0 && bench::answer_complete(c.in)) {
      ++whole;
    } else {
      ++ended;
    }
    close(c.fd);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("{\"connections\":%d,\"request_bytes\":%zu,\"whole\":%d,\"ended\":%d,\"ms\":%.0f}\n",
              count, request.size(), whole, ended, ms);
  return 0;
}
