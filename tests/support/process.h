// Starting the real executables from tests: arguments, environment, bytes on standard input,
// everything they write captured.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace tevra::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not end by itself before the time limit
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> args;
  // Replaces the whole environment; PATH is added from the test's own when missing.
  std::map<std::string, std::string> env;
  std::string input;
  bool close_input = true;  // closes standard input after `input`
  // Standard input is a pseudo-terminal (a console to the program) instead of a pipe; only for
  // Child. Standard output and standard error stay pipes.
  bool terminal_input = false;
  std::chrono::milliseconds time_limit{20000};
};

// Runs `program` (a path, or a name looked up on PATH) to its end, or kills it at the time limit.
ProcessResult run_process(const std::string& program, const ProcessOptions& options);

// A child that keeps running while the test talks to it: lines on its standard input, lines
// from its standard output.
class Child {
 public:
  Child(const std::string& program, const ProcessOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes to the child's standard input.
  void write(const std::string& bytes);
  void close_input();
  // The next line of standard output (without its line feed), or nothing at its end or after
  // the wait.
  std::optional<std::string> read_line(std::chrono::milliseconds wait = std::chrono::seconds(20));
  // Ends the child (SIGTERM) and returns what it wrote to standard error.
  std::string stop();
  // Waits for the child to end by itself; returns its exit code, or -1 after the wait.
  int wait(std::chrono::milliseconds wait = std::chrono::seconds(20));
  std::string take_stderr();
  // Everything the child writes on standard output from here to its end (or the wait).
  std::string read_rest(std::chrono::milliseconds wait = std::chrono::seconds(20));
  void send_signal(int signal_number);
  // With terminal_input: whether the terminal echoes what is typed; nothing without a terminal.
  std::optional<bool> terminal_echoes() const;

 private:
  bool terminal_ = false;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buffer_;
};

}  // namespace tevra::test
