/*
 * Starts real executables with posix_spawnp, standard input on a pipe or a pseudo-terminal and
 * standard output and error on pipes. run_process writes the input and collects both outputs with
 * poll until both reach end of file or the time limit kills the child. Child keeps the descriptors
 * and lets the test write, read lines, signal, wait and stop at its own pace. Both ignore SIGPIPE,
 * so writing to a child that has gone fails with an error instead of ending the test.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tevra::test {

namespace {

// options.env replaces the environment except for PATH. With env {"A":"1"} and the test's
// PATH=/usr/bin, the result is "A=1" then "PATH=/usr/bin", sorted by the map.
std::vector<std::string> environment(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> full = env;
  if (!full.count("PATH")) {
    if (const char* path = std::getenv("PATH")) full["PATH"] = path;
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : full) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into `strings`' buffers, so the vector must stay alive and unchanged until
// the spawn. The trailing nullptr ends the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int spawn(const std::string& program, const ProcessOptions& options, int* in, int* out, int* err) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Index 1 is always the test's end and index 0 the child's, the same layout pipe2 gives.
  if (options.terminal_input) {
    // The test keeps the terminal's master side; the child opens the other side by name.
    in_pipe[1] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in_pipe[1] < 0 || grantpt(in_pipe[1]) != 0 || unlockpt(in_pipe[1]) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    in_pipe[0] = open(ptsname(in_pipe[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in_pipe[0] < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  } else if (pipe2(in_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All ends are O_CLOEXEC, while the copies dup2 places on 0, 1 and 2 do not keep that flag, so
  // the child inherits only these three.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  auto env = environment(options.env);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid;
  // A bare name is looked up on PATH (the test's own), a path is taken as it is.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends, so a read on out or err sees end of file once the child
  // and anything it started have closed theirs.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  *in = in_pipe[1];
  *out = out_pipe[0];
  *err = err_pipe[0];
  return pid;
}

// A child killed by a signal reports 128 plus the signal number, as shells do: SIGTERM (15) gives
// 143.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult run_process(const std::string& program, const ProcessOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  int in, out, err;
  const int pid = spawn(program, options, &in, &out, &err);
  size_t written = 0;
  // With nothing to send, closing at once lets the child read end of file. Otherwise `in` is
  // polled for writability alongside the outputs.
  if (options.input.empty() && options.close_input) {
    close(in);
    in = -1;
  }
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  bool killed = false;
  // Only the outputs keep the loop going: once both have ended, input still unwritten is
  // abandoned.
  while (out >= 0 || err >= 0) {
    std::vector<pollfd> fds;
    if (out >= 0) fds.push_back({out, POLLIN, 0});
    if (err >= 0) fds.push_back({err, POLLIN, 0});
    if (in >= 0) fds.push_back({in, POLLOUT, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A child still running at the deadline is killed, and `killed` makes its exit_code -1.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // An interrupted poll just goes round again. Any other poll failure stops collecting.
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in) {
        const ssize_t n =
            ::write(in, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // Once all input is written, or writing fails, `in` is dropped from polling. It is closed
        // only on failure or with close_input, so without close_input the child never sees end of
        // input.
        if (n < 0 || written == options.input.size()) {
          if (options.close_input || n < 0) {
            close(in);
          }
          in = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      std::string& sink = p.fd == out ? result.out : result.err;
      // A read of 0 (end of file) or an error closes that stream and drops it from the loop.
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else {
        close(p.fd);
        (p.fd == out ? out : err) = -1;
      }
    }
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  int status = 0;
  // Blocks until the child is reaped, which also covers the SIGKILL above.
  waitpid(pid, &status, 0);
  result.exit_code = killed ? -1 : exit_code_of(status);
  return result;
}

Child::Child(const std::string& program, const ProcessOptions& options)
    : terminal_(options.terminal_input) {
  signal(SIGPIPE, SIG_IGN);
  pid_ = spawn(program, options, &in_, &out_, &err_);
  // Child keeps standard input open whatever close_input says; only close_input() closes it.
  if (!options.input.empty()) write(options.input);
}

Child::~Child() {
  if (pid_ > 0) stop();
}

// Keeps writing until every byte is written. It may block while the child leaves the pipe full,
// and it stops without a report on a failed write.
void Child::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Child::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// A line already in out_buffer_ is returned before anything is read. At end of file, a last line
// without a line feed is returned once, then nothing.
std::optional<std::string> Child::read_line(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (const auto newline = out_buffer_.find('\n'); newline != std::string::npos) {
      std::string line = out_buffer_.substr(0, newline);
      out_buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll loops back to check the deadline again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      if (out_buffer_.empty()) return std::nullopt;
      std::string rest;
      rest.swap(out_buffer_);
      return rest;
    }
    out_buffer_.append(buffer, static_cast<size_t>(n));
  }
}

// Drains only what is already waiting, using poll with a zero timeout, so it never blocks for
// more.
std::string Child::take_stderr() {
  std::string text;
  if (err_ < 0) return text;
  char buffer[4096];
  for (;;) {
    pollfd p{err_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    const ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The wait applies to each line, not to the whole read. A line feed is added back except after a
// final piece that had none, so the text matches what the child wrote.
std::string Child::read_rest(std::chrono::milliseconds wait) {
  std::string text;
  while (auto line = read_line(wait)) {
    text += *line;
    if (out_ >= 0 || !out_buffer_.empty()) text += '\n';
  }
  return text;
}

void Child::send_signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

std::optional<bool> Child::terminal_echoes() const {
  termios settings{};
  // The settings are read through the test's end of the pseudo-terminal, which is only open with
  // terminal_input.
  if (!terminal_ || in_ < 0 || tcgetattr(in_, &settings) != 0) return std::nullopt;
  return (settings.c_lflag & ECHO) != 0;
}

// Checks every 5 ms without blocking. On a timeout pid_ is kept, so the destructor still stops the
// child.
int Child::wait(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const int rc = waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      pid_ = -1;
      return exit_code_of(status);
    }
    usleep(5000);
  }
  return -1;
}

// waitpid blocks until the child exits, even if it ignores SIGTERM. Standard error is read
// afterwards, taking only what is waiting then. A second call finds pid_ and the descriptors at -1
// and does nothing but return empty text.
std::string Child::stop() {
  std::string err_text;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  err_text = take_stderr();
  for (int* fd : {&in_, &out_, &err_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  return err_text;
}

}  // namespace tevra::test
