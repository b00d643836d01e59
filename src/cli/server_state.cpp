#include "cli/server_state.h"

namespace tevra::cli {

mcp::ServerState make_server_state(std::shared_future<Credentials> credentials,
                                   mcp::ServerConfig config) {
  auto http = std::make_shared<HttpClient>();
  auto client = std::make_shared<BrokerClient>(api_base_url(), std::move(http),
                                               std::move(credentials), config.enable_trading);
  return {std::move(client), std::move(config)};
}

}  // namespace tevra::cli
