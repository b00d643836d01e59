// lumivane against a real MCP client that nobody here wrote: the official TypeScript SDK.
#include <gtest/gtest.h>

#include "core/json_io.h"
#include "e2e/http_server.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

const std::vector<std::string> k_tool_names = {
    "search_symbols", "get_quote",   "get_multi_quote", "get_orderbook", "get_chart",
    "get_balance",    "get_deposit", "place_order",     "revise_order",  "cancel_order"};

// Runs the SDK client and returns the JSON line it printed.
Json run_client(std::vector<std::string> args, std::map<std::string, std::string> env) {
  ProcessOptions options;
  options.args = {std::string(INTEROP_DIR) + "/client.mjs"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.time_limit = std::chrono::seconds(60);
  const ProcessResult result = run_process(NODE_EXE, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto parsed = parse_json(result.out);
  EXPECT_TRUE(parsed) << result.out << result.err;
  return parsed ? *parsed : Json();
}

void expect_session(const Json& seen) {
  EXPECT_EQ(seen["server"], Json::parse(R"({"name":"Lumivane","version":"0.1.0"})"));
  EXPECT_EQ(seen["tools"].get<std::vector<std::string>>(), k_tool_names);
  EXPECT_EQ(seen["dryRun"]["isError"], false);
  const Json dry_run = Json::parse(seen["dryRun"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(dry_run["dry_run"], true);
  EXPECT_EQ(dry_run["would_send"]["symbol"], "005930");
  EXPECT_EQ(
      seen["unknown"],
      Json::parse(
          R"({"content":[{"text":"오류: 알 수 없는 도구: no_such_tool","type":"text"}],"isError":true})"));
}

TEST(Interop, StreamableHttpClient) {
  TempDir home;
  Sandbox sandbox;
  clear_stored_keys();
  HeldPort busy;  // the server falls back to a port of the system's choice
  auto env = isolated_env(home.path());
  env["TEVRA_MCP_PORT"] = std::to_string(busy.port());
  env["TEVRA_API_BASE_URL"] = sandbox.url();
  HttpServer server(env);
  ASSERT_NE(server.port(), 0);
  expect_session(run_client(
      {"http", "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp", server.token()},
      isolated_env(home.path())));
}

TEST(Interop, StdioClient) {
  TempDir home;
  expect_session(run_client({"stdio", LUMIVANE_EXE}, isolated_env(home.path())));
  const std::string log = log_of(home.path());
  EXPECT_TRUE(log.starts_with("=== stdio 모드 시작 ===\n")) << log;
  EXPECT_EQ(log.find("parse err"), std::string::npos) << log;
}

}  // namespace
}  // namespace tevra::test
