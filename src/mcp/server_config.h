// The server's settings, from fixed defaults and the environment, read once at start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/environment.h"
#include "core/order_caps.h"

namespace tevra::mcp {

inline constexpr uint16_t default_port = 47615;

struct ServerConfig {
  std::vector<std::string> allowed_hosts{"localhost", "127.0.0.1", "::1"};
  std::vector<std::string> allowed_origins;
  std::optional<std::string> token;
  uint16_t port = 0;  // 0: not set
  bool enable_trading = false;
  OrderCaps order_caps;  // TEVRA_MAX_ORDER_QTY, TEVRA_MAX_ORDER_AMOUNT
};

// TEVRA_MCP_PORT, TEVRA_MCP_TOKEN, TEVRA_MCP_ORIGINS and TEVRA_ENABLE_TRADING over the defaults.
// Malformed values are ignored without a word, except those of the order caps, which are kept as
// unusable so that they refuse orders. Never fails.
ServerConfig read_server_config(const EnvLookup& env = process_env);

// "1" or "true", exactly: nothing trimmed, no case folding.
bool trading_enabled_value(const std::optional<std::string>& value);

}  // namespace tevra::mcp
