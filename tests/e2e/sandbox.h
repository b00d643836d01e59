// The sandbox brokerage as a child process, with its admin switches.
#pragma once

#include <gtest/gtest.h>

#include "base/json_io.h"
#include "core/http_client.h"
#include "support/process.h"
#include "support/raw_http.h"

namespace tevra::test {

// The brokerage's paths as the tests spell them, apart from the client's own table, so that each
// checks the other.
namespace brokerage_path {
inline const std::string token = "/oauth2/token";
inline const std::string search = "/api/v1/quote/kr-stock/inquiry/stock-ticker";
inline const std::string quote = "/api/v1/quote/kr-stock/inquiry/price";
inline const std::string multi_quote = "/api/v1/quote/kr-stock/inquiry/multiprice";
inline const std::string orderbook = "/api/v1/quote/kr-stock/inquiry/orderbook";
inline const std::string minute_chart = "/api/v1/quote/kr-chart/min";
inline const std::string day_chart = "/api/v1/quote/kr-chart/day";
inline const std::string balance = "/api/v1/trading/kr-stock/inquiry/balance";
inline const std::string deposit = "/api/v1/trading/kr-stock/inquiry/deposit";
inline const std::string cash_order = "/api/v1/trading/kr-stock/order/cash";
inline const std::string revise = "/api/v1/trading/kr-stock/order/revise";
inline const std::string cancel = "/api/v1/trading/kr-stock/order/cancel";
}  // namespace brokerage_path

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

  // Plain HTTP only.
  void clear_faults() {
    const int port = std::stoi(url_.substr(url_.rfind(':') + 1));
    EXPECT_EQ(
        raw_http(port, http_request("DELETE", "/_sandbox/faults", {"Host: 127.0.0.1"})).status,
        204);
  }

  // Requests received on `path` so far.
  int count(const std::string& path) {
    const Json counts = stats()["counts"];
    return counts.contains(path) ? counts[path].get<int>() : 0;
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
