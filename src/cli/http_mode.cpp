#include "cli/http_mode.h"

#include "cli/console.h"
#include "cli/fatal.h"
#include "cli/http_snippet.h"
#include "cli/server_state.h"
#include "mcp/http/server.h"
#include "mcp/http_transport.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

// Says what is wrong with the variable's value without showing it.
constexpr std::string_view k_unsendable_token_warning =
    "[경고] TEVRA_MCP_TOKEN은 공백·제어 문자·비ASCII 문자 없이 16~256자여야 합니다. 이번 실행은 "
    "새로 만든 토큰을 씁니다.";

// The address in the first line and the snippet shows the port in use; this says why it is
// not the one asked for, so that a client set up for that port is not left wondering.
std::string port_fallback_warning(uint16_t wanted, std::string_view reason, uint16_t bound) {
  return "[경고] 포트 " + std::to_string(wanted) + " 사용 불가(" + std::string(reason) +
         ") → 운영체제가 고른 포트 " + std::to_string(bound) + "에서 시작합니다";
}

}  // namespace

Result<void, std::string> run_loopback_server(Credentials credentials) {
  mcp::ServerConfig config = mcp::read_server_config();
  // A token the user set keeps working across restarts, if a client can send it as it is;
  // otherwise every start makes a new one, so that the printed snippet always works.
  if (config.token && !is_sendable_token(*config.token)) {
    platform::write_err(std::string(k_unsendable_token_warning) + "\n");
    config.token.reset();
  }
  if (!config.token) config.token = generate_token();
  if (config.port == 0) config.port = mcp::default_port;
  const std::string token = *config.token;
  const uint16_t wanted_port = config.port;
  auto state = std::make_shared<const mcp::ServerState>(
      make_server_state(known_credentials(std::move(credentials)), std::move(config)));

  auto server = mcp::LoopbackServer::listen(state, wanted_port);
  if (!server) {
    const std::string reason = std::move(server).error();
    server = mcp::LoopbackServer::listen(state, 0);
    if (!server) return unexpected(std::move(server).error());
    platform::write_err(port_fallback_warning(wanted_port, reason, (*server)->port()) + "\n");
  }

  const std::string endpoint = "http://127.0.0.1:" + std::to_string((*server)->port()) + "/mcp";
  print("✅ MCP(HTTP) 실행 중: " + endpoint + "  (종료: Ctrl+C)");
  print("");
  print("  OpenAI Agents SDK 등록 예시:");
  print(snippet_text(endpoint, token));
  print_rule('-');

  install_serving_fault_handler();
  (*server)->run();
  return unexpected(std::string("HTTP 서버가 중단되었습니다"));
}

}  // namespace tevra::cli
