/*
 * Assembles the shared server state from the configured address, the trading and order-cap
 * settings, an order journal, a fresh HTTP client and the credentials provider, all owned by one
 * broker client.
 */
#include "cli/server_state.h"

#include "cli/log.h"

namespace tevra::cli {

mcp::ServerState make_server_state(CredentialsProvider credentials, mcp::ServerConfig config) {
  BrokerConfig broker;
  broker.address = api_base_url();
  broker.trading_enabled = config.enable_trading;
  broker.order_caps = config.order_caps;
  const auto journal_file = order_journal_file();
  // Without a journal path the journal is built by without_place with a text saying the order was
  // not sent and why.
  auto journal =
      journal_file
          ? std::make_shared<OrderJournal>(*journal_file)
          : OrderJournal::without_place("주문 기록을 남길 수 없어 주문을 보내지 않았습니다: " +
                                        std::string(no_state_folder_text) + ".");
  auto client =
      std::make_shared<BrokerClient>(std::move(broker), std::move(journal),
                                     std::make_unique<HttpClient>(), std::move(credentials));
  return {std::move(client), std::move(config)};
}

}  // namespace tevra::cli
