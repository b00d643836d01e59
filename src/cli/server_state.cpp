#include "cli/server_state.h"

#include "cli/log.h"

namespace tevra::cli {

mcp::ServerState make_server_state(CredentialsProvider credentials, mcp::ServerConfig config) {
  BrokerConfig broker;
  broker.address = api_base_url();
  broker.trading_enabled = config.enable_trading;
  broker.order_caps = config.order_caps;
  auto client = std::make_shared<BrokerClient>(
      std::move(broker), std::make_shared<OrderJournal>(order_journal_file()),
      std::make_unique<HttpClient>(), std::move(credentials));
  return {std::move(client), std::move(config)};
}

}  // namespace tevra::cli
