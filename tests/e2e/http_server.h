// lumivane --http as a child process, with what it printed at start.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "support/held_port.h"
#include "support/process.h"
#include "support/raw_http.h"

namespace tevra::test {

inline const std::string k_ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// The JSON body of a refusal or protocol error, as the HTTP transport writes it.
inline std::string error_body(int code, const std::string& message) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message +
         R"("},"id":null,"jsonrpc":"2.0"})";
}

// The line on standard error when the port asked for was taken (held by a test: in use).
inline std::string port_fallback_warning(int wanted, int bound) {
  return "[경고] 포트 " + std::to_string(wanted) +
         " 사용 불가(Address already in use (os error 98)) → 운영체제가 고른 포트 " +
         std::to_string(bound) + "에서 시작합니다\n";
}

class HttpServer {
 public:
  explicit HttpServer(std::map<std::string, std::string> env, std::string input = "k\ns\n",
                      const std::string& program = LUMIVANE_EXE)
      : child_(program, options(std::move(env), std::move(input))) {
    for (int i = 0; i < 24; ++i) {
      auto line = child_.read_line();
      if (!line) break;
      lines_.push_back(*line);
      std::smatch match;
      // The token as the snippet's string literal holds it, with its escapes undone.
      if (std::regex_search(*line, match,
                            std::regex(R"re(Bearer (.+)"\}, "timeout": [0-9]+\},$)re"))) {
        token_ = std::regex_replace(match[1].str(), std::regex(R"re(\\(.))re"), "$1");
      }
      if (std::regex_search(
              *line, match,
              std::regex("^✅ MCP\\(HTTP\\) 실행 중: http://127.0.0.1:([0-9]+)/mcp"))) {
        port_ = std::stoi(match[1]);
      }
      if (*line == std::string(44, '-')) break;
    }
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::vector<std::string>& lines() const { return lines_; }
  std::string stop() { return child_.stop(); }

  RawResponse post(const std::string& body, std::vector<std::string> headers = {}) const {
    if (headers.empty()) {
      headers = {"Host: 127.0.0.1:" + std::to_string(port_), "Authorization: Bearer " + token_,
                 "Content-Type: application/json"};
    }
    return raw_http(port_, http_request("POST", "/mcp", headers, body));
  }

 private:
  static ProcessOptions options(std::map<std::string, std::string> env, std::string input) {
    ProcessOptions options;
    options.args = {"--http"};
    options.env = std::move(env);
    options.input = std::move(input);
    options.close_input = false;
    return options;
  }

  Child child_;
  std::vector<std::string> lines_;
  std::string token_;
  int port_ = 0;
};

// Tests of lumivane --http against the sandbox brokerage, in an isolated home.
class HttpModeTest : public ::testing::Test {
 protected:
  // Keys are asked for on the console (the server's input), so none may be stored.
  void SetUp() override { clear_stored_keys(); }

  // The configured port is one the test holds, so the server binds one of the system's choice
  // and prints it.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    auto vars = isolated_env(home_.path());
    vars["TEVRA_MCP_PORT"] = std::to_string(busy_.port());
    vars["TEVRA_API_BASE_URL"] = sandbox_.url();
    for (auto& [name, value] : extra) vars[name] = value;
    return vars;
  }
  TempDir home_;
  Sandbox sandbox_;
  HeldPort busy_;
};

}  // namespace tevra::test
