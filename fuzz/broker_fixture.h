// What the message and brokerage-answer targets share: a server state whose broker client sends
// every request to an HttpSender in memory, and a clock that moves on by itself so that the
// throttle never refuses and the token stays valid while one input runs.
#pragma once

#include <chrono>
#include <memory>

#include "core/broker_client.h"
#include "mcp/server.h"

namespace tevra::fuzz {

inline constexpr std::string_view base_url = "https://brokerage.fuzz.example";

// Ten seconds later at every reading: every throttle bucket is full again at every request.
inline Clock stepping_clock() {
  auto now = std::make_shared<Instant>();
  return [now] { return *now += std::chrono::seconds(10); };
}

inline mcp::ServerState server_state(std::unique_ptr<HttpSender> sender, bool trading,
                                     OrderCaps caps) {
  BrokerConfig broker;
  broker.address = {std::string(base_url), std::nullopt};
  broker.trading_enabled = trading;
  broker.order_caps = caps;
  mcp::ServerConfig config;
  config.enable_trading = trading;
  config.order_caps = caps;
  // Orders go to memory: there is nothing to record.
  auto client = std::make_shared<BrokerClient>(
      std::move(broker), OrderJournal::none(), std::move(sender),
      known_credentials({"fuzz-app-key", "fuzz-app-secret"}), stepping_clock());
  return {std::move(client), std::move(config)};
}

}  // namespace tevra::fuzz
