// Running the real lumivane the way a host does, in an isolated home.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json_io.h"
#include "platform/platform.h"
#include "support/process.h"

namespace tevra::test {

// The environment of an isolated user: its own home and temporary folder, the session bus of the
// test (when there is one) for the credential store, and nothing else of the test's environment.
inline std::map<std::string, std::string> isolated_env(const std::string& home) {
  std::filesystem::create_directories(home + "/tmp");
  std::map<std::string, std::string> env{
      {"HOME", home}, {"TMPDIR", home + "/tmp"}, {"LANG", "C.UTF-8"}};
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  return env;
}

// The lines every stdio session logs around its own (the store is not read before a call
// needs the keys).
inline const std::string stdio_log_start = "=== stdio 모드 시작 ===\n";
inline const std::string stdio_log_end = "=== stdio 모드 종료 ===\n";

// Where lumivane keeps its log and order journal for a user whose home is `home`.
inline std::string state_dir(const std::string& home) { return home + "/.local/state/Lumivane"; }

inline std::string log_of(const std::string& home) {
  return read_file(state_dir(home) + "/cli.log");
}

inline std::string journal_of(const std::string& home) {
  return read_file(state_dir(home) + "/orders.jsonl");
}

// Empties the test's credential store of lumivane's entries, so that a test does not depend on
// what an earlier test in the same process left there.
inline void clear_stored_keys() {
  ProcessOptions options;
  options.args = {"clear", "service", "Lumivane"};
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  run_process("secret-tool", options);
}

// Stores the keys the e2e suites run with in the test's credential store.
inline void store_test_keys() {
  ASSERT_TRUE(platform::write_secret("Lumivane", "appkey", "e2e-key", "e2e"));
  ASSERT_TRUE(platform::write_secret("Lumivane", "appsecretkey", "e2e-secret", "e2e"));
}

// What the credential store holds for `user`, or "<the store's error>".
inline std::string stored(const char* user) {
  const auto value = platform::read_secret("Lumivane", user);
  return value ? *value : "<" + value.error() + ">";
}

inline ProcessResult run_lumivane(std::vector<std::string> args,
                                  std::map<std::string, std::string> env, std::string input = "") {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.input = std::move(input);
  return run_process(LUMIVANE_EXE, options);
}

// A stdio session as a host holds it: standard input stays open until every request among the
// input's lines (each a JSON object with an id) has its answer, then closes, and the run ends.
// The end of input means the host has gone, so a real order in the input is sent only this way.
inline ProcessResult run_stdio_session(std::map<std::string, std::string> env,
                                       const std::string& input) {
  size_t requests = 0;
  for (size_t start = 0; start < input.size();) {
    const size_t end = std::min(input.find('\n', start), input.size());
    const Json line = Json::parse(input.substr(start, end - start), nullptr, false);
    if (line.is_object() && line.contains("id") && !line["id"].is_null()) ++requests;
    start = end + 1;
  }
  ProcessOptions options;
  options.args = {"--stdio"};
  options.env = std::move(env);
  options.close_input = false;
  Child child(LUMIVANE_EXE, options);
  child.write(input);
  ProcessResult result;
  for (size_t i = 0; i < requests; ++i) {
    const auto answer = child.read_line(std::chrono::seconds(60));
    if (!answer) break;
    result.out += *answer + "\n";
  }
  child.close_input();
  result.exit_code = child.wait(std::chrono::seconds(60));
  result.out += child.read_rest();
  result.err = child.take_stderr();
  return result;
}

// A stdio session in a fresh home that gets one line; what it logged between the start and the
// end lines (the whole log when it does not have that shape). Standard output must stay empty.
inline std::string stdio_log_of_line(const std::string& line) {
  TempDir home;
  const ProcessResult result = run_lumivane({"--stdio"}, isolated_env(home.path()), line + "\n");
  if (result.exit_code != 0 || !result.out.empty()) return "unexpected run: " + result.out;
  const std::string log = log_of(home.path());
  if (!log.starts_with(stdio_log_start) || !log.ends_with(stdio_log_end)) return log;
  return log.substr(stdio_log_start.size(),
                    log.size() - stdio_log_start.size() - stdio_log_end.size());
}

// One line of a tools/call request.
inline std::string tool_call_line(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
         "}}\n";
}

// Each answer line of a stdio session: a tool result as its text, prefixed "ERR " when isError
// is set; any other answer as the line itself.
inline std::vector<std::string> answer_texts(const std::string& out) {
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    const Json response = Json::parse(line);
    const Json& result = response.contains("result") ? response["result"] : Json();
    if (result.is_object() && result.contains("content")) {
      texts.push_back((result["isError"].get<bool>() ? "ERR " : "") +
                      result["content"][0]["text"].get<std::string>());
    } else {
      texts.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return texts;
}

// Waits, under a generous deadline, until the child's terminal echoes typing as wanted (a hidden
// prompt turns the echo off; typing ahead of that would be flushed).
inline bool echo_becomes(const Child& child, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (child.terminal_echoes() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Polls `condition` under a generous deadline.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace tevra::test
