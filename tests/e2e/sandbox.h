// The sandbox brokerage as a child process, with its admin switches.
#pragma once

#include <gtest/gtest.h>

#include "core/http_client.h"
#include "core/json_io.h"
#include "support/process.h"

namespace tevra::test {

class Sandbox {
 public:
  explicit Sandbox(std::vector<std::string> args = {})
      : child_(SANDBOX_EXE, options(std::move(args))) {
    url_ = child_.read_line().value_or("");
  }

  const std::string& url() const { return url_; }

  // Makes `path` fail as `fault` says ({"status":503}, {"body":"x"}, {"delay_ms":500}, ...).
  void fault(const std::string& path, Json fault) {
    fault["path"] = path;
    post("/_sandbox/faults", fault.dump());
  }

  Json stats() {
    HttpRequest request;
    request.method = HttpRequest::Method::Get;
    request.url = url_ + "/_sandbox/stats";
    auto response = http_.send(request);
    EXPECT_TRUE(response);
    return response ? Json::parse(response->body) : Json();
  }

 private:
  static ProcessOptions options(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = std::move(args);
    options.close_input = false;
    return options;
  }

  void post(const std::string& path, std::string body) {
    HttpRequest request;
    request.url = url_ + path;
    request.body = std::move(body);
    EXPECT_TRUE(http_.send(request));
  }

  Child child_;
  std::string url_;
  HttpClient http_;
};

}  // namespace tevra::test
