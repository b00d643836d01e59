// Broker clients for tests that send no real order worth a record (an address in use, known
// keys, no caps and no order journal), and order calls made as the order tools make them.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "core/broker_client.h"

namespace tevra::test {

enum class Trading { Disabled, Enabled };

inline BrokerConfig broker_config(std::string url, Trading trading = Trading::Disabled) {
  BrokerConfig config;
  config.address.url = std::move(url);
  config.trading_enabled = trading == Trading::Enabled;
  return config;
}

inline BrokerClient broker_client(std::string url, std::unique_ptr<HttpSender> http,
                                  Credentials credentials, Trading trading = Trading::Disabled,
                                  Clock clock = steady_now) {
  return BrokerClient(broker_config(std::move(url), trading), OrderJournal::none(), std::move(http),
                      known_credentials(std::move(credentials)), std::move(clock));
}

inline std::shared_ptr<BrokerClient> shared_broker_client(std::string url,
                                                          Credentials credentials = {},
                                                          Trading trading = Trading::Disabled,
                                                          Clock clock = steady_now) {
  return std::make_shared<BrokerClient>(
      broker_config(std::move(url), trading), OrderJournal::none(), std::make_unique<HttpClient>(),
      known_credentials(std::move(credentials)), std::move(clock));
}

// prepare_order, then send_order for a caller that has just arrived: a dry run's result, a
// refusal, or the brokerage's answer to the one request.
inline Result<Json, ClientError> order_now(BrokerClient& client, OrderType type, const Json& order,
                                           OrderMode mode) {
  auto started = client.prepare_order(type, order, mode);
  if (!started) return unexpected(std::move(started).error());
  if (auto* result = std::get_if<Json>(&*started)) return std::move(*result);
  return client.send_order(std::get<PreparedOrder>(std::move(*started)), Caller{});
}

inline Result<Json, ClientError> place_cash_order(BrokerClient& client, const Json& order,
                                                  OrderMode mode) {
  return order_now(client, OrderType::Cash, order, mode);
}

inline Result<Json, ClientError> revise_cash_order(BrokerClient& client, const Json& order,
                                                   OrderMode mode) {
  return order_now(client, OrderType::Revise, order, mode);
}

inline Result<Json, ClientError> cancel_cash_order(BrokerClient& client, const Json& order,
                                                   OrderMode mode) {
  return order_now(client, OrderType::Cancel, order, mode);
}

}  // namespace tevra::test
