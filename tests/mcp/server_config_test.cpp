/*
 * Tests read_server_config, which builds a ServerConfig from a callable that maps a variable name
 * to its value or nullopt. config_with serves variables from a map, so each case sets only the
 * variables it names, and every other field must keep its default.
 */
#include "mcp/server_config.h"

#include <gtest/gtest.h>

#include <map>

namespace tevra::mcp {
namespace {

ServerConfig config_with(std::map<std::string, std::string> env) {
  // The lambda captures the map by value, so it owns its data for the whole call.
  return read_server_config([env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ServerConfig, DefaultsWithoutAnyVariable) {
  const ServerConfig config = config_with({});
  // With no host variable, only the three loopback names are allowed.
  EXPECT_EQ(config.allowed_hosts, (std::vector<std::string>{"localhost", "127.0.0.1", "::1"}));
  EXPECT_TRUE(config.allowed_origins.empty());
  EXPECT_FALSE(config.token);
  // Port 0 means no port was configured.
  EXPECT_EQ(config.port, 0);
  EXPECT_FALSE(config.enable_trading);
  EXPECT_FALSE(config.order_caps.max_quantity.set);
  EXPECT_FALSE(config.order_caps.max_amount.set);
}

TEST(ServerConfig, OrderCapsAreReadFromTheirVariables) {
  const ServerConfig config =
      config_with({{"TEVRA_MAX_ORDER_QTY", "100"}, {"TEVRA_MAX_ORDER_AMOUNT", "10,000"}});
  // set records that the variable was present, separately from limit, so a present but unparsable
  // value still counts as set.
  EXPECT_TRUE(config.order_caps.max_quantity.set);
  EXPECT_EQ(config.order_caps.max_quantity.limit, 100u);
  EXPECT_TRUE(config.order_caps.max_amount.set);
  EXPECT_FALSE(config.order_caps.max_amount.limit);  // set but unusable: refuses every order
}

TEST(ServerConfig, VariableRules) {
  struct Case {
    int line;
    std::string name, value;
    uint16_t port;
    bool trading;
    std::vector<std::string> origins;
    std::optional<std::string> token;
  };
  // Port values are digits with at most one leading plus, from 0 to 65535; a leading space, a lone
  // sign, a minus, a doubled plus, an empty value or anything above 65535 leaves 0. Trading turns
  // on only for exactly "1" or "true", with matching case and no trailing space. Origins are split
  // on commas, trimmed, and empty items are dropped. An empty token counts as no token.
  const Case cases[] = {
      {__LINE__, "TEVRA_MCP_PORT", "+8123", 8123, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "65535", 65535, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "0", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "abc", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "70000", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "65536", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", " 80", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "+", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "-1", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "++1", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_PORT", "", 0, false, {}, {}},
      {__LINE__, "TEVRA_ENABLE_TRADING", "1", 0, true, {}, {}},
      {__LINE__, "TEVRA_ENABLE_TRADING", "true", 0, true, {}, {}},
      {__LINE__, "TEVRA_ENABLE_TRADING", "TRUE", 0, false, {}, {}},
      {__LINE__, "TEVRA_ENABLE_TRADING", "yes", 0, false, {}, {}},
      {__LINE__, "TEVRA_ENABLE_TRADING", "true ", 0, false, {}, {}},
      {__LINE__,
       "TEVRA_MCP_ORIGINS",
       " http://a.test , ,http://b.test,",
       0,
       false,
       {"http://a.test", "http://b.test"},
       {}},
      {__LINE__, "TEVRA_MCP_ORIGINS", " , ,", 0, false, {}, {}},
      {__LINE__, "TEVRA_MCP_TOKEN", "secret", 0, false, {}, "secret"},
      {__LINE__, "TEVRA_MCP_TOKEN", "", 0, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Setting one variable per case shows that it changes only its own field.
    const ServerConfig config = config_with({{c.name, c.value}});
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.enable_trading, c.trading);
    EXPECT_EQ(config.allowed_origins, c.origins);
    EXPECT_EQ(config.token, c.token);
  }
}

}  // namespace
}  // namespace tevra::mcp
