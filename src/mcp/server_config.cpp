/*
 * Builds a ServerConfig from environment lookups: each variable that is present and well formed
 * replaces one default. A malformed port, an empty token or an unset variable leaves the default
 * in place, and nothing is reported.
 */
#include "mcp/server_config.h"

#include <charconv>

#include "base/text.h"

namespace tevra::mcp {

namespace {

// Decimal digits with an optional leading plus sign, at most 65535; anything else is no port.
std::optional<uint16_t> parse_port(std::string_view text) {
  // Only one plus sign is dropped, so "++80" fails the digit check below; that check also rejects
  // empty text and a minus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflowing value, trailing text such as "80x", or 70000 (above the 16-bit range) gives no
  // port, which leaves the port at 0.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::vector<std::string> split_origins(std::string_view text) {
  std::vector<std::string> origins;
  for (;;) {
    const auto comma = text.find(',');
    // Blank parts are dropped: "a, ,b," gives ["a","b"], and an empty variable gives an empty
    // list.
    const auto part = trim_unicode(text.substr(0, comma));
    if (!part.empty()) origins.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return origins;
}

}  // namespace

bool trading_enabled_value(const std::optional<std::string>& value) {
  return value && (*value == "1" || *value == "true");
}

ServerConfig read_server_config(const EnvLookup& env) {
  ServerConfig config;
  if (auto port = env("TEVRA_MCP_PORT")) {
    if (auto parsed = parse_port(*port)) config.port = *parsed;
  }
  if (auto token = env("TEVRA_MCP_TOKEN"); token && !token->empty())
    config.token = std::move(token);
  if (auto origins = env("TEVRA_MCP_ORIGINS")) config.allowed_origins = split_origins(*origins);
  config.enable_trading = trading_enabled_value(env("TEVRA_ENABLE_TRADING"));
  config.order_caps = {read_order_cap(env(max_order_qty_variable.data())),
                       read_order_cap(env(max_order_amount_variable.data()))};
  return config;
}

}  // namespace tevra::mcp
