#include "cli/http_mode.h"

#include <httplib.h>

#include <cerrno>

#include "cli/console.h"
#include "cli/server_state.h"
#include "mcp/http_router.h"
#include "mcp/http_transport.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

constexpr const char* k_loopback = "127.0.0.1";

}  // namespace

Result<void, std::string> run_loopback_server(Credentials credentials) {
  mcp::ServerConfig config = mcp::read_server_config();
  // A token the user set keeps working across restarts; otherwise every start makes a new one.
  if (!config.token) config.token = mcp::generate_token();
  if (config.port == 0) config.port = mcp::default_port;
  const std::string token = *config.token;
  const int wanted_port = config.port;
  auto state = std::make_shared<const mcp::ServerState>(
      make_server_state(ready(std::move(credentials)), std::move(config)));

  httplib::Server server;
  mcp::configure_server(server);
  mcp::build_router(server, state);
  int port = wanted_port;
  if (!server.bind_to_port(k_loopback, port)) {
    port = server.bind_to_any_port(k_loopback);
    if (port < 0) {
      return unexpected(platform::io_error_text(std::error_code(errno, std::generic_category())));
    }
  }

  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  print("✅ MCP(HTTP) 실행 중: " + endpoint + "  (종료: Ctrl+C)");
  print("");
  print("  OpenAI Agents SDK 등록 예시:");
  print(mcp::snippet_text(endpoint, token));
  print_rule('-');

  if (!server.listen_after_bind()) return unexpected(std::string("HTTP 서버가 중단되었습니다"));
  return {};
}

}  // namespace tevra::cli
