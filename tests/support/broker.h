// Broker clients for tests that send no real order worth a record: an address in use, known
// keys, no caps and no order journal.
#pragma once

#include <memory>
#include <string>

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

}  // namespace tevra::test
