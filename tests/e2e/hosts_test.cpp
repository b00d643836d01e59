// The user guide's lines for the hosts that users register lumivane with on the command line,
// run through those hosts' own programs from the npm registry: what each line registers, and,
// where the host can check it without a model, that the host connects to lumivane.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/json_io.h"
#include "e2e/http_server.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "support/guide_reader.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

// `object` with the members of `more` set in it.
Json with(Json object, const Json& more) {
  object.update(more);
  return object;
}

// A user's home for one host, with the host programs and node on its PATH.
class Host : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    auto vars = isolated_env(home_.path());
    vars["PATH"] = std::filesystem::path(NODE_EXE).parent_path().string() + ":/usr/bin:/bin";
    // Nothing of the host's own traffic: no update checks, no reports.
    vars["DISABLE_AUTOUPDATER"] = "1";
    vars["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    return vars;
  }

  // Runs the one command of a guide block with the host program it names, machine-specific
  // values put in place of the guide's.
  ProcessResult run_line(const std::string& check,
                         const std::vector<std::pair<std::string, std::string>>& replaced) const {
    Command command = only_command(block(check));
    EXPECT_TRUE(command.program == "claude" || command.program == "codex") << command.program;
    for (auto& arg : command.args) {
      for (const auto& [from, to] : replaced) arg = replace_all(arg, from, to);
    }
    return run_host(command.program, command.args);
  }

  ProcessResult run_host(const std::string& program, const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.args = args;
    options.env = env();
    options.time_limit = std::chrono::seconds(60);
    const ProcessResult result =
        run_process(std::string(HOSTS_DIR) + "/node_modules/.bin/" + program, options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    return result;
  }

  // The folder the host runs in counts as one whose owner let it work there, as after the
  // first start of Claude Code in it.
  void trust_this_folder() const {
    const std::string file = home_.path() + "/.claude.json";
    Json config = Json::parse(read_file(file));
    config["projects"][std::filesystem::current_path().string()]["hasTrustDialogAccepted"] = true;
    write_file(file, config.dump());
  }

  // `claude mcp list` as the guide shows it, with this machine's values in the guide's places.
  std::string claude_list(const std::vector<std::pair<std::string, std::string>>& as_shown) const {
    trust_this_folder();
    std::string out = run_host("claude", {"mcp", "list"}).out;
    for (const auto& [from, to] : as_shown) out = replace_all(out, from, to);
    return out;
  }

  Json claude_servers() const {
    return Json::parse(read_file(home_.path() + "/.claude.json"))["mcpServers"];
  }

  Json codex_server() const {
    const ProcessResult got = run_host("codex", {"mcp", "get", "tevra", "--json"});
    const auto parsed = parse_json(got.out);
    EXPECT_TRUE(parsed) << got.out;
    return parsed ? (*parsed)["transport"] : Json();
  }

  TempDir home_;
};

TEST_F(Host, ClaudeCodeRegistersTheStdioServerAndConnects) {
  run_line("claude-code-add", {{k_guide_exe, LUMIVANE_EXE}});
  EXPECT_EQ(claude_servers()["tevra"],
            with(Json::parse(R"({"type":"stdio","args":["--stdio"],"env":{}})"),
                 {{"command", LUMIVANE_EXE}}));
  EXPECT_EQ(claude_list({{LUMIVANE_EXE, k_guide_exe}}), block("claude-code-list").text);
  // The health check asks the server what it is and ends it (before it logs its end, at times);
  // the server never opens the key store for it.
  EXPECT_EQ(replace_all(log_of(home_.path()), stdio_log_end, ""), stdio_log_start);
}

TEST_F(Host, ClaudeCodeHandsTheServerTheVariablesOfItsLine) {
  run_line("claude-code-env", {{k_guide_exe, LUMIVANE_EXE}});
  EXPECT_EQ(claude_servers()["tevra"]["args"], Json::array({"--stdio"}));
  EXPECT_EQ(claude_servers()["tevra"]["env"],
            Json::parse(R"({"TEVRA_ENABLE_TRADING":"1","TEVRA_MAX_ORDER_QTY":"10"})"));
}

TEST_F(Host, ClaudeCodeConnectsToTheHttpServerWithItsToken) {
  HeldPort busy;  // the server falls back to a port of the system's choice
  auto vars = isolated_env(home_.path());
  vars["TEVRA_MCP_PORT"] = std::to_string(busy.port());
  HttpServer server(vars);
  ASSERT_NE(server.port(), 0);
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
  std::smatch shown;
  const std::string line = block("claude-code-http").text;
  ASSERT_TRUE(std::regex_search(line, shown, std::regex("Bearer ([0-9a-f]{32})\"")));
  run_line("claude-code-http", {{k_guide_endpoint, endpoint}, {shown[1], server.token()}});
  EXPECT_EQ(
      claude_servers()["tevra"],
      with(Json::parse(R"({"type":"http"})"),
           {{"url", endpoint}, {"headers", {{"Authorization", "Bearer " + server.token()}}}}));
  EXPECT_EQ(claude_list({}),
            "Checking MCP server health…\n\ntevra: " + endpoint + " (HTTP) - ✔ Connected\n");
}

TEST_F(Host, CodexRegistersTheStdioServerAndReadsItsEnvVars) {
  run_line("codex-add", {{k_guide_exe, LUMIVANE_EXE}});
  const std::string config = home_.path() + "/.codex/config.toml";
  std::string written;
  std::string with_env_vars;
  for (const auto& line : lines_of(block("codex-config").text)) {
    const std::string here = replace_all(line, k_guide_exe, LUMIVANE_EXE) + "\n";
    if (!line.starts_with("env_vars")) written += here;
    with_env_vars += here;
  }
  EXPECT_EQ(read_file(config), written);

  // The line the user adds by hand is what Codex reads: the server gets the session bus.
  write_file(config, with_env_vars);
  EXPECT_EQ(codex_server(), with(Json::parse(R"({"type":"stdio","args":["--stdio"],"env":null,
                                     "env_vars":["DBUS_SESSION_BUS_ADDRESS"],"cwd":null})"),
                                 {{"command", LUMIVANE_EXE}}));

  // With only that variable beside the few Codex passes, the server reaches the stored keys.
  clear_stored_keys();
  store_test_keys();
  Sandbox sandbox;
  std::map<std::string, std::string> passed{{"HOME", home_.path()},
                                            {"TEVRA_API_BASE_URL", sandbox.url()}};
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    passed["DBUS_SESSION_BUS_ADDRESS"] = bus;
  }
  const ProcessResult session =
      run_lumivane({"--stdio"}, passed, tool_call_line(1, "get_quote", R"({"symbol":"005930"})"));
  const auto texts = answer_texts(session.out);
  ASSERT_EQ(texts.size(), 1u) << session.out;
  EXPECT_NE(texts[0].find("\"price\":"), std::string::npos) << texts[0];
}

TEST_F(Host, CodexReadsTheHttpTokenFromTheVariableLumivaneTakesItFrom) {
  run_line("codex-http", {});
  const Json transport = codex_server();
  EXPECT_EQ(transport["type"], "streamable_http");
  EXPECT_EQ(transport["url"], k_guide_endpoint);
  EXPECT_EQ(transport["bearer_token_env_var"], "TEVRA_MCP_TOKEN");
  EXPECT_EQ(only_command(block("fixed-token-linux")).env.count("TEVRA_MCP_TOKEN"), 1u);
}

}  // namespace
}  // namespace tevra::test
