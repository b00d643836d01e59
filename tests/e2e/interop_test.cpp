// lumivane against a real MCP client that nobody here wrote: the official TypeScript SDK.
#include <gtest/gtest.h>

#include "base/json_io.h"
#include "e2e/http_server.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "mcp/tools/catalogue.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

// Order matters: the listing is compared element-wise, i < 7 marks the read tools, and the first
// five are expected to have output schemas.
const std::vector<std::string> k_tool_names = {
    "search_symbols", "get_quote",   "get_multi_quote", "get_orderbook", "get_chart",
    "get_balance",    "get_deposit", "place_order",     "revise_order",  "cancel_order"};

// Runs the SDK client and returns the JSON line it printed.
Json run_client(std::vector<std::string> args, std::map<std::string, std::string> env) {
  // Runs client.mjs from INTEROP_DIR under NODE_EXE with the caller's arguments appended, stopped
  // after 60 seconds.
  ProcessOptions options;
  options.args = {std::string(INTEROP_DIR) + "/client.mjs"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.time_limit = std::chrono::seconds(60);
  const ProcessResult result = run_process(NODE_EXE, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Output that is not JSON yields a null Json, so the caller's expectations fail instead of
  // throwing.
  const auto parsed = parse_json(result.out);
  EXPECT_TRUE(parsed) << result.out << result.err;
  return parsed ? *parsed : Json();
}

// The client offers the newest revision and gets it, with each tool's title and hints.
void expect_session(const Json& seen) {
  EXPECT_EQ(seen["server"], Json::parse(R"({"name":"Lumivane","version":"0.1.0"})"));
  EXPECT_EQ(seen["protocolVersion"], "2025-11-25");
  EXPECT_EQ(seen["tools"].get<std::vector<std::string>>(), k_tool_names);
  EXPECT_EQ(seen["titles"], Json::parse(R"(["종목 검색","현재가 조회","여러 종목 현재가 조회",)"
                                        R"("호가 조회","차트 조회","잔고 조회","예수금 조회",)"
                                        R"("현금 주문","주문 정정","주문 취소"])"));
  for (size_t i = 0; i < k_tool_names.size(); ++i) {
    SCOPED_TRACE(k_tool_names[i]);
    // The first seven tools, search_symbols to get_deposit, are read-only and not destructive; the
    // three order tools are destructive.
    const bool read = i < 7;
    const Json& hints = seen["annotations"][i];
    EXPECT_EQ(hints["readOnlyHint"], read);
    EXPECT_EQ(hints["destructiveHint"], !read);
    // Every tool except place_order and revise_order counts as idempotent, cancel_order included.
    EXPECT_EQ(hints["idempotentHint"],
              k_tool_names[i] != "place_order" && k_tool_names[i] != "revise_order");
    EXPECT_EQ(hints["openWorldHint"], true);
    // Each hint's title must equal the tool's title listed above.
    EXPECT_EQ(hints["title"], seen["titles"][i]);
  }
  EXPECT_EQ(seen["outputSchemas"].get<std::vector<std::string>>(),
            std::vector<std::string>(k_tool_names.begin(), k_tool_names.begin() + 5));
  EXPECT_EQ(seen["dryRun"]["isError"], false);
  // The dry-run answer is JSON inside the first text item.
  const Json dry_run = Json::parse(seen["dryRun"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(dry_run["dry_run"], true);
  EXPECT_EQ(dry_run["would_send"]["symbol"], "005930");
  EXPECT_EQ(
      seen["unknown"],
      Json::parse(
          R"({"content":[{"text":"오류: 알 수 없는 도구: no_such_tool","type":"text"}],"isError":true})"));
}

// The SDK 1.x client, and the client 2.x that probes with server/discover before initialize.
const char* const k_clients[] = {"1", "2"};

TEST(Interop, StreamableHttpClient) {
  // Each client version gets its own home, sandbox and held port, so nothing carries over between
  // runs.
  for (const char* client : k_clients) {
    SCOPED_TRACE(client);
    TempDir home;
    Sandbox sandbox;
    // No key is stored, so the server asks on its console, and HttpServer's default input answers.
    clear_stored_keys();
    HeldPort busy;  // the server falls back to a port of the system's choice
    auto env = isolated_env(home.path());
    env["TEVRA_MCP_PORT"] = std::to_string(busy.port());
    env["TEVRA_API_BASE_URL"] = sandbox.url();
    HttpServer server(env);
    ASSERT_NE(server.port(), 0);
    // The client gets the URL and token as arguments; its environment lacks the server's port and
    // API variables.
    const Json seen =
        run_client({client, "http", "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp",
                    server.token()},
                   isolated_env(home.path()));
    expect_session(seen);
    // Each structured result passed the client's own check against the tool's outputSchema.
    EXPECT_EQ(seen["structured"], Json::parse(R"({
        "search_symbols": {"isError": false, "keys": ["symbols"]},
        "get_quote": {"isError": false,
                      "keys": ["change", "change_rate", "high", "low", "name", "open", "price",
                               "symbol", "volume"]},
        "get_multi_quote": {"isError": false, "keys": ["quotes"]},
        "get_orderbook": {"isError": false, "keys": ["asks", "bids", "symbol"]},
        "get_chart": {"isError": false, "keys": ["candles", "period", "symbol"]},
        "get_balance": {"isError": false, "keys": ["AccNo", "Holdings", "TotEvluAmt"]}})"));
  }
}

// A client that offers the first revision sees exactly the tools and results it saw before there
// were later ones: no titles, hints, output schemas or structured results.
TEST(Interop, ASessionOfTheFirstRevisionSeesItsOwnBytes) {
  for (const char* mode : {"stdio", "http"}) {
    SCOPED_TRACE(mode);
    TempDir home;
    Sandbox sandbox;
    clear_stored_keys();
    HeldPort busy;
    auto env = isolated_env(home.path());
    env["TEVRA_MCP_PORT"] = std::to_string(busy.port());
    env["TEVRA_API_BASE_URL"] = sandbox.url();
    auto client_env = isolated_env(home.path());
    // Makes the client offer 2024-11-05 instead of the newest revision.
    client_env["INTEROP_OFFER"] = "2024-11-05";
    // Only the http mode starts a server here; in stdio mode the client launches LUMIVANE_EXE
    // itself.
    std::optional<HttpServer> server;
    std::vector<std::string> args = {"1", mode, LUMIVANE_EXE};
    if (std::string(mode) == "http") {
      server.emplace(env);
      ASSERT_NE(server->port(), 0);
      args = {"1", mode, "http://127.0.0.1:" + std::to_string(server->port()) + "/mcp",
              server->token()};
    }
    const Json seen = run_client(args, client_env);
    EXPECT_EQ(seen["protocolVersion"], "2024-11-05");
    // The listing must equal list_tools(false) exactly as JSON.
    EXPECT_EQ(seen["toolsList"], Json({{"tools", mcp::list_tools(false)}}));
    EXPECT_EQ(seen["outputSchemas"], Json::array());
    EXPECT_EQ(seen["structured"].size(), server ? 6u : 0u);
    for (const auto& [name, result] : seen["structured"].items()) {
      SCOPED_TRACE(name);
      EXPECT_EQ(result, Json::parse(R"({"isError":false,"keys":[]})"));
    }
  }
}

TEST(Interop, StdioClient) {
  for (const char* client : k_clients) {
    SCOPED_TRACE(client);
    TempDir home;
    // In stdio mode the client spawns the executable with the isolated home. Its log must start
    // with the stdio header and contain no "parse err".
    expect_session(run_client({client, "stdio", LUMIVANE_EXE}, isolated_env(home.path())));
    const std::string log = log_of(home.path());
    EXPECT_TRUE(log.starts_with("=== stdio 모드 시작 ===\n")) << log;
    EXPECT_EQ(log.find("parse err"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace tevra::test
