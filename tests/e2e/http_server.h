// lumivane --http as a child process, with what it printed at start.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/raw_http.h"

namespace tevra::test {

inline const std::string k_ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

class HttpServer {
 public:
  explicit HttpServer(std::map<std::string, std::string> env, std::string input = "k\ns\n")
      : child_(LUMIVANE_EXE, options(std::move(env), std::move(input))) {
    for (int i = 0; i < 16; ++i) {
      auto line = child_.read_line();
      if (!line) break;
      lines_.push_back(*line);
      std::smatch match;
      if (std::regex_search(*line, match, std::regex("Bearer ([0-9a-zA-Z_-]+)"))) token_ = match[1];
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

}  // namespace tevra::test
