// A stand-in for the brokerage's Open API: deterministic market data for a dozen fictional
// listings, accounts and orders, continuation paging on charts, and switches that make any path
// fail on purpose. Transport-free so that it can be driven directly or served over HTTP.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/local_server.h"

namespace sandbox {

using Json = nlohmann::json;

using Reply = ServedReply;

// What a path does instead of its normal answer. Unset members keep the normal behaviour.
struct Fault {
  std::optional<int> status;
  std::optional<std::string> body;  // sent as is, so it may be anything but JSON
  std::optional<std::string> rsp_cd;
  std::optional<std::string> rsp_msg;
  std::optional<int> delay_ms;
  Misbehaviour action = Misbehaviour::None;  // what the connection does instead of answering
};

// The fault actions by their names in the admin API: "close", "close_if_reused", "stall",
// "endless_body", "reset_mid_body"; nothing for any other name.
std::optional<Misbehaviour> misbehaviour_named(std::string_view name);

struct RecordedRequest {
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class Brokerage {
 public:
  // Answers one request (counted and recorded whatever a fault then does to it). `headers`
  // names are lower case. Thread-safe.
  Reply handle(const std::string& path, const std::map<std::string, std::string>& headers,
               const std::string& body);

  void set_fault(const std::string& path, Fault fault);
  void clear_faults();
  // Counts per path, the last request seen on each path, and the most chart requests (of every
  // period) that arrived within one second.
  Json stats();

 private:
  // The normal answer, when no fault replaces it.
  Reply answer(const std::string& path, const std::map<std::string, std::string>& headers,
               const std::string& body);
  Reply token(const std::string& body);
  Reply transaction(const std::string& path, const std::map<std::string, std::string>& headers,
                    const Json& input);
  Json order(const std::string& path, const Json& input, std::string& code, std::string& message);
  void count_chart_request();

  std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> counts_;
  std::map<std::string, RecordedRequest> last_;
  std::vector<std::string> tokens_;
  std::map<std::string, Json> orders_;                             // open orders by number
  std::deque<std::chrono::steady_clock::time_point> chart_times_;  // of the last second
  int chart_peak_ = 0;
  int next_token_ = 1;
  int next_order_ = 1;
};

}  // namespace sandbox
