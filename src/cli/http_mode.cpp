#include "cli/http_mode.h"

#include "cli/console.h"
#include "cli/server_state.h"
#include "mcp/http_server.h"
#include "mcp/http_transport.h"

namespace tevra::cli {

Result<void, std::string> run_loopback_server(Credentials credentials) {
  mcp::ServerConfig config = mcp::read_server_config();
  // A token the user set keeps working across restarts; otherwise every start makes a new one.
  if (!config.token) config.token = mcp::generate_token();
  if (config.port == 0) config.port = mcp::default_port;
  const std::string token = *config.token;
  const uint16_t wanted_port = config.port;
  auto state = std::make_shared<const mcp::ServerState>(
      make_server_state(ready(std::move(credentials)), std::move(config)));

  auto server = mcp::LoopbackServer::listen(state, wanted_port);
  if (!server) server = mcp::LoopbackServer::listen(state, 0);
  if (!server) return unexpected(std::move(server).error());

  const std::string endpoint = "http://127.0.0.1:" + std::to_string((*server)->port()) + "/mcp";
  print("✅ MCP(HTTP) 실행 중: " + endpoint + "  (종료: Ctrl+C)");
  print("");
  print("  OpenAI Agents SDK 등록 예시:");
  print(mcp::snippet_text(endpoint, token));
  print_rule('-');

  (*server)->run();
  return unexpected(std::string("HTTP 서버가 중단되었습니다"));
}

}  // namespace tevra::cli
