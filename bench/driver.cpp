// Whole-process figures for a newline-delimited JSON-RPC server on stdio.
//
//   bench-driver roundtrip N LINE -- COMMAND...   N sequential round trips of LINE; prints
//                                                  median and p99 in microseconds and the
//                                                  server's peak resident memory in KiB
//   bench-driver startup N LINE -- COMMAND...     N fresh processes, each timed from start to
//                                                  the answer to LINE
//
// Output: one JSON object per run on standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// posix_spawnp gets this so that the child runs with the driver's own environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Spawns the server with two pipes: `in` is the server's standard input, `out` its standard
// output, and `buffer` keeps bytes read past the last whole line. Callers pair send with
// read_line, then call finish once.
struct Server {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string buffer;

  explicit Server(std::vector<std::string> command) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. Otherwise the child would hold its
    // own stdin's write end and never see end of input, so finish would wait for ever.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<char*> argv;
    // The pointers point into `command`, which outlives the spawn call.
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      std::perror("spawn");
      std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, a read returns 0 once the server exits, and read_line
    // reports it ended early.
    close(to_child[0]);
    close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
  }

  void send(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = write(in, line.data() + done, line.size() - done);
      if (n <= 0) std::exit(3);
      done += static_cast<size_t>(n);
    }
  }

  // Discards one answer line. For example, if one read brings "a\nb", "b" stays in `buffer` for
  // the next call.
  void read_line() {
    for (;;) {
      const auto newline = buffer.find('\n');
      if (newline != std::string::npos) {
        buffer.erase(0, newline + 1);
        return;
      }
      char chunk[65536];
      const ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) {
        std::fprintf(stderr, "server ended early\n");
        std::exit(4);
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  // Peak resident memory so far (VmHWM), in KiB.
  long peak_kib() const {
    // A line such as "VmHWM:   5120 kB" gives 5120: atol skips the spaces and stops at " kB".
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
  }

  // Closing the server's input first lets it end on end-of-file, so the waitpid that follows
  // returns.
  void finish() {
    close(in);
    int status;
    waitpid(pid, &status, 0);
    close(out);
  }
};

// Sorts a copy and takes index floor(p × size), capped at the last. With 200 samples, p 0.99 picks
// index 198 and p 0.5 index 100.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::string(argv[4]) != "--") {
    std::fprintf(stderr, "usage: bench-driver roundtrip|startup N LINE -- COMMAND...\n");
    return 2;
  }
  // With SIGPIPE ignored, writing to a server that has exited fails in send (exit 3) instead of
  // killing the driver.
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argv[1];
  const int n = std::atoi(argv[2]);
  const std::string line = std::string(argv[3]) + "\n";
  const std::vector<std::string> command(argv + 5, argv + argc);

  std::vector<double> samples;
  long peak = -1;
  if (mode == "roundtrip") {
    Server server(command);
    // These 50 exchanges are not timed.
    for (int i = 0; i < 50; ++i) {  // warm-up
      server.send(line);
      server.read_line();
    }
    for (int i = 0; i < n; ++i) {
      const auto start = Clock::now();
      server.send(line);
      server.read_line();
      samples.push_back(micros(Clock::now() - start));
    }
    // Read before finish, because the /proc entry goes once the process is reaped.
    peak = server.peak_kib();
    server.finish();
  } else {
    // Each sample includes spawning the process. Peak stays -1 in this mode.
    for (int i = 0; i < n; ++i) {
      const auto start = Clock::now();
      Server server(command);
      server.send(line);
      server.read_line();
      samples.push_back(micros(Clock::now() - start));
      server.finish();
    }
  }
  std::printf(
      "{\"mode\":\"%s\",\"n\":%d,\"median_us\":%.1f,\"p99_us\":%.1f,\"peak_rss_kib\":%ld}\n",
      mode.c_str(), n, percentile(samples, 0.5), percentile(samples, 0.99), peak);
  return 0;
}
