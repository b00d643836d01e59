// The Korean user guide (docs/guide.ko.md) held against the real executables. Every fenced block
// of the guide, and every table that shows the program's own words, follows a marker line
// "<!-- check: NAME -->" (invisible to a reader); each name is one test here, or among the hosts'
// tests (hosts_test.cpp), that runs what the block shows, or provokes what it quotes, and compares
// the bytes. A block without a marker, a marker without a test, or a test without its block
// fails, so the guide cannot drift from the program unnoticed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "base/json_io.h"
#include "cli/http_snippet.h"
#include "cli/registration.h"
#include "core/broker_client.h"
#include "core/caller.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/throttle.h"
#include "core/version.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "mcp/http_transport.h"
#include "support/fake_server.h"
#include "support/guide_reader.h"
#include "support/held_port.h"
#include "support/raw_http.h"

namespace tevra::test {
namespace {

const std::string k_rule(44, '-');

// The executable a program name of the guide stands for.
std::string real_program(const std::string& name) {
  if (name == "./lumivane" || name == "lumivane.exe" || name == ".\\lumivane.exe" ||
      name == "build/src/cli/lumivane") {
    return LUMIVANE_EXE;
  }
  if (name == "build/sandbox/lumivane-sandbox" || name == "lumivane-sandbox.exe" ||
      name == ".\\lumivane-sandbox.exe") {
    return SANDBOX_EXE;
  }
  ADD_FAILURE() << "the guide runs an unknown program: " << name;
  return name;
}

ProcessOptions options_for(const Command& command, std::map<std::string, std::string> env) {
  ProcessOptions options;
  options.args = command.args;
  for (const auto& [name, value] : command.env) env[name] = value;
  options.env = std::move(env);
  return options;
}

// A tool result's text as the assistant reads it ("오류: ..." when it is an error).
std::string plain(std::string text) { return text.starts_with("ERR ") ? text.substr(4) : text; }

// The line of `text` that begins with `prefix`, or a note that there is none.
std::string line_starting(const std::string& text, const std::string& prefix) {
  for (const auto& line : lines_of(text)) {
    if (line.starts_with(prefix)) return line;
  }
  return "<no line starting with " + prefix + " in: " + text + ">";
}

// One answer typed at a console prompt.
struct Typed {
  std::string prompt;  // what the program writes just before reading it
  std::string answer;
  bool hidden = false;  // the terminal shows nothing of it but the Enter
};

// A run with a terminal on standard input, as a person sees it: what the program wrote, with the
// terminal's echo of each answer put in after its prompt. The closing pause gets its Enter.
std::string at_console(const Command& command, std::map<std::string, std::string> env,
                       const std::vector<Typed>& answers) {
  ProcessOptions options = options_for(command, std::move(env));
  options.terminal_input = true;
  Child child(real_program(command.program), options);
  for (const auto& typed : answers) {
    // Typing ahead of a hidden prompt would be flushed when it turns the echo off.
    EXPECT_TRUE(echo_becomes(child, !typed.hidden)) << typed.prompt;
    child.write(typed.answer + "\n");
  }
  EXPECT_TRUE(echo_becomes(child, true));
  child.write("\n");
  std::string out = child.read_rest();
  EXPECT_EQ(child.wait(), 0);
  size_t at = 0;
  for (const auto& typed : answers) {
    at = out.find(typed.prompt, at);
    EXPECT_NE(at, std::string::npos) << typed.prompt << " in " << out;
    if (at == std::string::npos) break;
    at += typed.prompt.size();
    const std::string echo = (typed.hidden ? "" : typed.answer) + "\n";
    out.insert(at, echo);
    at += echo.size();
  }
  return out;
}

// The App Key the guide shows typed at the console prompt, with the two prompts.
std::vector<Typed> key_prompts(const std::string& shown) {
  const std::string key_prompt = "  App Key       : ";
  const size_t at = shown.find(key_prompt);
  EXPECT_NE(at, std::string::npos) << shown;
  const std::string key =
      at == std::string::npos
          ? ""
          : shown.substr(at + key_prompt.size(), shown.find('\n', at) - at - key_prompt.size());
  return {{key_prompt, key}, {"  App Secret Key: ", "guide-secret", true}};
}

class Guide : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    auto vars = isolated_env(home_.path());
    vars["TEVRA_UPDATE_URL"] = manifest_.url() + "/lumivane/cli-latest.json";
    for (auto& [name, value] : extra) vars[name] = value;
    return vars;
  }

  // Machine-specific paths in what the program printed, as the guide shows them.
  std::string as_in_guide(const std::string& text) const {
    return replace_all(replace_all(text, LUMIVANE_EXE, k_guide_exe), home_.path(), k_guide_home);
  }

  // The answers of one stdio session of tool calls, as the assistant reads them.
  std::vector<std::string> tool_texts(
      const std::map<std::string, std::string>& vars,
      const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i) {
      input += tool_call_line(static_cast<int>(i + 1), calls[i].first, calls[i].second);
    }
    const ProcessResult result = run_stdio_session(vars, input);
    EXPECT_EQ(result.exit_code, 0);
    std::vector<std::string> texts;
    for (const auto& text : answer_texts(result.out)) texts.push_back(plain(text));
    EXPECT_EQ(texts.size(), calls.size());
    return texts;
  }

  std::string tool_text(const std::map<std::string, std::string>& vars, const std::string& tool,
                        const std::string& arguments) {
    const auto texts = tool_texts(vars, {{tool, arguments}});
    return texts.empty() ? "" : texts.back();
  }

  // Set-up as the guide runs it, the keys typed on the console when none are stored.
  ProcessResult run_setup(const std::map<std::string, std::string>& vars) {
    const Command command = only_command(block("setup-command"));
    ProcessOptions options = options_for(command, vars);
    options.input = "guide-key\nguide-secret\n";
    return run_process(real_program(command.program), options);
  }

  TempDir home_;
  FakeServer manifest_{[](const SeenRequest&) {
    return CannedReply{200, R"({"version":"0.4.0","url":"https://example.test/lumivane.exe"})"};
  }};
};

// How a server that keeps running shows it is ready: lumivane's HTTP mode ends what it prints with
// a rule, the sandbox prints one line, its address.
enum class ReadyAfter { Rule, FirstLine };

// A server that keeps running: what it printed until it was ready.
class Started {
 public:
  Started(const Command& command, ProcessOptions options, ReadyAfter ready = ReadyAfter::Rule)
      : child_(real_program(command.program), kept_open(std::move(options))) {
    for (int i = 0; i < 20; ++i) {
      const auto line = child_.read_line();
      if (!line) break;
      lines_.push_back(*line);
      if (ready == ReadyAfter::FirstLine || *line == k_rule) break;
    }
  }
  std::string printed() const {
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  std::string stop() { return child_.stop(); }

 private:
  static ProcessOptions kept_open(ProcessOptions options) {
    options.close_input = false;  // the server runs on while its input stays open
    return options;
  }

  Child child_;
  std::vector<std::string> lines_;
};

TEST(GuideMarkers, EveryBlockNamesACheckAndEveryCheckHasItsBlock) {
  const auto blocks = blocks_of(guide());
  std::multiset<std::string> marked;
  for (const auto& b : blocks) {
    SCOPED_TRACE("guide line " + std::to_string(b.line));
    EXPECT_NE(b.check, "") << "a block without a check marker:\n" << b.text;
    EXPECT_NE(b.kind, "nothing") << "the marker " << b.check << " stands before no block";
    if (!b.check.empty()) {
      EXPECT_NE(std::find(std::begin(k_checks), std::end(k_checks), b.check), std::end(k_checks))
          << "no test checks " << b.check;
    }
    marked.insert(b.check);
  }
  for (const auto check : k_checks) {
    EXPECT_EQ(marked.count(std::string(check)), 1u) << check;
  }
}

TEST_F(Guide, OutboundAddresses) {
  EXPECT_EQ(block("outbound-addresses").text,
            std::string(BUILT_IN_API_BASE_URL) + "\n" + BUILT_IN_MANIFEST_URL + "\n");
}

TEST_F(Guide, DryRunResult) {
  store_test_keys();
  Sandbox sandbox;
  const std::string shown = block("dry-run-result").text;
  const Json result = Json::parse(shown);
  const std::string text = tool_text(env({{"TEVRA_API_BASE_URL", sandbox.url()}}), "place_order",
                                     result["would_send"].dump());
  EXPECT_EQ(text + "\n", shown);
  EXPECT_EQ(sandbox.count(brokerage_path::cash_order), 0);
}

TEST_F(Guide, JournalLines) {
  store_test_keys();
  Sandbox sandbox;
  const std::string shown = block("journal-lines").text;
  const Json first = Json::parse(lines_of(shown).at(0));
  (void)tool_text(env({{"TEVRA_API_BASE_URL", sandbox.url()}, {"TEVRA_ENABLE_TRADING", "1"}}),
                  "place_order", first["In"].dump());
  // Times and the run's id tag differ from run to run.
  const auto steady = [](const std::string& text) {
    return std::regex_replace(
        std::regex_replace(text,
                           std::regex(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")re"),
                           R"("time":"T")"),
        std::regex(R"re("id":"[0-9a-f]+-)re"), R"("id":"X-)");
  };
  EXPECT_EQ(steady(journal_of(home_.path())), steady(shown));
  EXPECT_NE(steady(shown), shown);  // the guide shows real-looking times and ids
}

TEST_F(Guide, SetupCommandOutputAndHostFiles) {
  clear_stored_keys();
  const std::string shown = block("setup-output").text;
  const std::string out =
      at_console(only_command(block("setup-command")), env(), key_prompts(shown));
  EXPECT_EQ(as_in_guide(out), shown);
  // Both hosts get the same file.
  for (const auto* file :
       {"/.config/Claude/claude_desktop_config.json", "/.gemini/settings.json"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(as_in_guide(read_file(home_.path() + file)) + "\n", block("host-file-linux").text);
  }
}

TEST_F(Guide, HostFileLocations) {
  // The Linux column as set-up names the files; the Windows column the same files under the
  // folders the Windows build asks for (roaming application data and the profile).
  const std::string setup = block("setup-output").text;
  const auto rows = table_rows(block("host-file-locations").text);
  ASSERT_EQ(rows.size(), 2u);
  const std::pair<std::string, std::string> hosts[] = {
      {"Claude Desktop", "%APPDATA%\\Claude\\claude_desktop_config.json"},
      {"Gemini CLI", "%USERPROFILE%\\.gemini\\settings.json"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(hosts[i].first);
    ASSERT_EQ(rows[i].size(), 3u);
    EXPECT_EQ(rows[i][0], hosts[i].first);
    EXPECT_EQ(code_of(rows[i][1]), hosts[i].second);
    const std::string linux_file = code_of(rows[i][2]);
    ASSERT_TRUE(linux_file.starts_with("~/"));
    EXPECT_NE(
        setup.find("[등록] " + hosts[i].first + " ← " + k_guide_home + linux_file.substr(1) + "\n"),
        std::string::npos)
        << linux_file;
  }
}

TEST_F(Guide, HostFileWindows) {
  // The same registration code, with the executable where the guide puts it on Windows.
  const std::string shown = block("host-file-windows").text;
  const std::string exe = Json::parse(shown)["mcpServers"]["tevra"]["command"];
  const std::string file = home_.path() + "/claude_desktop_config.json";
  ASSERT_TRUE(cli::register_stdio_server(file, exe));
  EXPECT_EQ(read_file(file) + "\n", shown);
  EXPECT_NE(exe.find("홍길동"), std::string::npos);  // a Korean user name stays as it is
}

TEST_F(Guide, HostFileEnvTakesEffectAndSetupAgainKeepsIt) {
  const Json with_env = Json::parse(block("host-file-env").text);
  Json without_env = with_env;
  without_env["mcpServers"]["tevra"].erase("env");
  EXPECT_EQ(without_env, Json::parse(block("host-file-windows").text));

  // The host starts the command with the block's environment.
  store_test_keys();
  Sandbox sandbox;
  auto vars = env({{"TEVRA_API_BASE_URL", sandbox.url()}});
  const Json& block_env = with_env["mcpServers"]["tevra"]["env"];
  for (const auto& [name, value] : block_env.items()) vars[name] = value.get<std::string>();
  ASSERT_EQ(with_env["mcpServers"]["tevra"]["args"], Json::array({"--stdio"}));
  const std::string qty_cap = block_env["TEVRA_MAX_ORDER_QTY"];
  const std::string amount_cap = block_env["TEVRA_MAX_ORDER_AMOUNT"];
  const std::string order = R"({"account":"12345678-01","symbol":"005930","side":"buy",)";
  const auto texts = tool_texts(
      vars, {
                {"place_order", order + R"("quantity":)" + qty_cap + R"(,"price":70000})"},
                {"place_order", order + R"("quantity":)" + qty_cap + R"(1,"price":70000})"},
                {"place_order", order + R"("quantity":)" + qty_cap + R"(,"price":100001})"},
            });
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_FALSE(texts[0].starts_with("오류")) << texts[0];
  EXPECT_EQ(texts[1], "오류: 주문 한도 차단: 주문 수량 " + qty_cap +
                          "1: TEVRA_MAX_ORDER_QTY=" + qty_cap + " 한도를 넘습니다");
  EXPECT_EQ(texts[2], "오류: 주문 한도 차단: 주문 금액(가격 100001 × 수량 " + qty_cap +
                          "): TEVRA_MAX_ORDER_AMOUNT=" + amount_cap + " 한도를 넘습니다");
  EXPECT_EQ(sandbox.count(brokerage_path::cash_order), 1);

  // Set-up run again sets the entry's command and arguments; the env block stays as it was.
  const std::string claude = home_.path() + "/.config/Claude/claude_desktop_config.json";
  std::filesystem::create_directories(home_.path() + "/.config/Claude");
  write_file(claude, block("host-file-env").text);
  const ProcessResult again = run_setup(env());
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.out.find("[등록] Claude Desktop ← " + claude + "\n"), std::string::npos)
      << again.out;
  Json expected = with_env;
  expected["mcpServers"]["tevra"]["command"] = LUMIVANE_EXE;
  EXPECT_EQ(Json::parse(read_file(claude)), expected);
}

TEST_F(Guide, HostFileEnvAgainIsTheFileAfterSetupFromTheNewPlace) {
  // The registration code, with the executable moved where the guide says.
  const std::string shown = block("host-file-env-again").text;
  const Json after = Json::parse(shown);
  const std::string moved_exe = after["mcpServers"]["tevra"]["command"];
  EXPECT_NE(moved_exe, Json::parse(block("host-file-env").text)["mcpServers"]["tevra"]["command"]);
  EXPECT_TRUE(moved_exe.ends_with(R"(\Tools\lumivane.exe)")) << moved_exe;
  EXPECT_NE(
      guide().find("exe를 `" + moved_exe.substr(0, moved_exe.rfind('\\')) + "` 폴더로 옮기고"),
      std::string::npos);
  const std::string file = home_.path() + "/claude_desktop_config.json";
  write_file(file, block("host-file-env").text);
  ASSERT_TRUE(cli::register_stdio_server(file, moved_exe));
  EXPECT_EQ(read_file(file) + "\n", shown);
}

TEST_F(Guide, HttpCommandAndOutput) {
  store_test_keys();
  HeldPort busy;  // the default port may be taken on a busy machine: the server picks another
  const Command command = only_command(block("http-command"));
  EXPECT_EQ(command.args, std::vector<std::string>{"--http"});
  Started server(command,
                 options_for(command, env({{"TEVRA_MCP_PORT", std::to_string(busy.port())}})));
  const std::string printed = server.printed();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(
      printed, found,
      std::regex(R"re((http://127\.0\.0\.1:[0-9]+/mcp)(.|\n)*Bearer ([0-9a-f]{32})")re")))
      << printed;
  const std::string endpoint = found[1], token = found[3];
  const std::string shown = block("http-output").text;
  std::smatch shown_token;
  ASSERT_TRUE(std::regex_search(shown, shown_token, std::regex("Bearer ([0-9a-f]{32})\"")));
  EXPECT_EQ(replace_all(replace_all(printed, endpoint, k_guide_endpoint), token, shown_token[1]),
            shown);

  // What the snippet names lets a client in.
  const int port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
  const RawResponse answer = raw_http(
      port, http_request("POST", "/mcp",
                         {"Host: 127.0.0.1:" + std::to_string(port),
                          "Authorization: Bearer " + token, "Content-Type: application/json"},
                         R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

// The guide's warning line about a busy port as a server that asked for `wanted` prints it,
// the bound port taken from what it `printed` on standard output.
std::string port_warning(int wanted, const std::string& printed) {
  std::smatch bound;
  if (!std::regex_search(printed, bound, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/mcp)"))) {
    return "<no address printed>";
  }
  return replace_all(replace_all(block("port-warning").text, "포트 47615 ",
                                 "포트 " + std::to_string(wanted) + " "),
                     "포트 41234에서", "포트 " + bound[1].str() + "에서");
}

TEST_F(Guide, PortWarning) {
  store_test_keys();
  HeldPort busy;
  const Command command = only_command(block("http-command"));
  Started server(command,
                 options_for(command, env({{"TEVRA_MCP_PORT", std::to_string(busy.port())}})));
  const std::string printed = server.printed();
  EXPECT_NE(port_warning(busy.port(), printed), block("port-warning").text);
  EXPECT_EQ(server.stop(), port_warning(busy.port(), printed));
}

// The snippet part of the example as the HTTP mode prints it.
std::string printed_snippet() {
  const std::string shown = block("http-output").text;
  const size_t start = shown.find("from agents.mcp");
  const size_t end = shown.find(k_rule, start);
  return start == std::string::npos || end == std::string::npos ? "<no snippet>"
                                                                : shown.substr(start, end - start);
}

// Stand-ins for the Agents SDK's classes that the examples use, enough to run them against the real
// server: the HTTP server object posts JSON-RPC to the snippet's URL with the snippet's headers,
// the stdio one starts the snippet's command, and a run answers with the names of the tools the
// agent's servers list. Like the SDK, the HTTP server object gives up on a request after the
// smaller of its two timeouts, the HTTP one (params "timeout") and the session's
// (client_session_timeout_seconds), each 5 s when not given.
const std::string k_agents_stub = R"py(
class Agent:
    def __init__(self, name, instructions, mcp_servers):
        self.mcp_servers = mcp_servers


class _Result:
    def __init__(self, final_output):
        self.final_output = final_output


class Runner:
    @staticmethod
    async def run(agent, prompt):
        names = []
        for server in agent.mcp_servers:
            names += server.tool_names()
        return _Result(" ".join(names))
)py";

const std::string k_agents_mcp_stub = R"py(
import json
import os
import socket
import subprocess
import types
import urllib.error
import urllib.request


class _Server:
    def __init__(self, params, cache_tools_list=False, name=None,
                 client_session_timeout_seconds=5):
        self.params = params
        self.client_session_timeout_seconds = client_session_timeout_seconds
        self.connected = False
        self._id = 0

    def _request(self, method, params=None):
        self._id += 1
        message = {"jsonrpc": "2.0", "id": self._id, "method": method}
        if params is not None:
            message["params"] = params
        return self._exchange(message)

    async def __aenter__(self):
        self._open()
        self._request("initialize", {
            "protocolVersion": "2024-11-05", "capabilities": {},
            "clientInfo": {"name": "guide", "version": "1"}})
        self.connected = True
        return self

    async def __aexit__(self, *exception):
        self.connected = False
        self._close()

    def tool_names(self):
        assert self.connected
        answer = self._request("tools/list")
        return [tool["name"] for tool in answer["result"]["tools"]]

    async def call_tool(self, tool_name, arguments):
        assert self.connected
        result = self._request("tools/call", {"name": tool_name, "arguments": arguments})["result"]
        return types.SimpleNamespace(
            content=[types.SimpleNamespace(**item) for item in result["content"]],
            isError=result.get("isError", False))


class MCPServerStreamableHttp(_Server):
    def _open(self):
        pass

    def _close(self):
        pass

    def _exchange(self, message):
        headers = dict(self.params.get("headers", {}))
        headers["Content-Type"] = "application/json"
        wait = min(self.params.get("timeout", 5), self.client_session_timeout_seconds)
        request = urllib.request.Request(
            self.params["url"], data=json.dumps(message).encode(), headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=wait) as response:
                return json.load(response)
        except (TimeoutError, socket.timeout) as error:
            raise TimeoutError(f"Timed out while waiting for response. Waited {wait} seconds.") \
                from error
        except urllib.error.URLError as error:
            if isinstance(error.reason, (TimeoutError, socket.timeout)):
                raise TimeoutError(f"Timed out while waiting for response. Waited {wait} seconds.") \
                    from error
            raise


class MCPServerStdio(_Server):
    # Like the SDK's stdio client, the server gets only these of the program's own variables, and
    # the params' "env" over them. GUIDE_TEST_PASSES names more: the test's own plumbing.
    _INHERITED = ["HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER"]

    def _open(self):
        names = self._INHERITED + os.environ.get("GUIDE_TEST_PASSES", "").split()
        env = {name: os.environ[name] for name in names if name in os.environ}
        env.update(self.params.get("env") or {})
        self._process = subprocess.Popen(
            [self.params["command"]] + self.params.get("args", []), env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, encoding="utf-8")

    def _close(self):
        self._process.stdin.close()
        self._process.wait()

    def _exchange(self, message):
        self._process.stdin.write(json.dumps(message) + "\n")
        self._process.stdin.flush()
        while True:
            answer = json.loads(self._process.stdout.readline())
            if answer.get("id") == message["id"]:
                return answer
)py";

// Writes the stand-ins where `python3` finds them with PYTHONPATH set to `dir`.
void write_agents_stand_ins(const std::string& dir) {
  std::filesystem::create_directories(dir + "/agents");
  write_file(dir + "/agents/__init__.py", k_agents_stub);
  write_file(dir + "/agents/mcp.py", k_agents_mcp_stub);
}

TEST_F(Guide, AgentsExampleHoldsThePrintedSnippetAndCompiles) {
  const Block& example = block("agents-example");
  EXPECT_EQ(example.kind, "python");
  EXPECT_NE(example.text.find("\n" + printed_snippet()), std::string::npos) << printed_snippet();
  for (const char* part :
       {"from agents import Agent, Runner\n", "async with tevra:", "mcp_servers=[tevra]",
        "await Runner.run(agent, ", "print(result.final_output)", "asyncio.run(main())\n"}) {
    EXPECT_NE(example.text.find(part), std::string::npos) << part;
  }
  // The SDK's own retries would send an order again after a timeout.
  EXPECT_EQ(example.text.find("max_retry_attempts"), std::string::npos);
  const std::string file = home_.path() + "/tevra_agent.py";
  write_file(file, example.text);
  ProcessOptions options;
  options.args = {"-m", "py_compile", file};
  const ProcessResult compiled = run_process("python3", options);
  EXPECT_EQ(compiled.exit_code, 0) << compiled.err;
  EXPECT_EQ(compiled.err, "");
}

// The names in the guide's table of tools, in its order.
std::vector<std::string> guide_tool_names() {
  std::vector<std::string> names;
  for (const auto& row : table_rows(block("tool-list").text)) {
    for (const auto& name : code_spans(row.at(0))) names.push_back(name);
  }
  return names;
}

TEST_F(Guide, AgentsExampleRunsAgainstTheServerItsSnippetNames) {
  store_test_keys();
  HeldPort busy;
  const Command command = only_command(block("http-command"));
  Started server(command,
                 options_for(command, env({{"TEVRA_MCP_PORT", std::to_string(busy.port())}})));
  std::smatch found;
  const std::string printed = server.printed();
  ASSERT_TRUE(std::regex_search(
      printed, found,
      std::regex(R"re((http://127\.0\.0\.1:[0-9]+/mcp)(.|\n)*Bearer ([0-9a-f]{32})")re")));
  std::smatch shown_token;
  const std::string shown = block("http-output").text;
  ASSERT_TRUE(std::regex_search(shown, shown_token, std::regex("Bearer ([0-9a-f]{32})\"")));

  // The example as a user runs it, with their own server's snippet in it.
  const std::string example =
      replace_all(replace_all(block("agents-example").text, k_guide_endpoint, found[1]),
                  shown_token[1], found[3]);
  write_agents_stand_ins(home_.path() + "/sdk");
  write_file(home_.path() + "/tevra_agent.py", example);
  ProcessOptions options;
  options.args = {home_.path() + "/tevra_agent.py"};
  options.env = {{"PYTHONPATH", home_.path() + "/sdk"}, {"HOME", home_.path()}};
  const ProcessResult run = run_process("python3", options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> listed = shell_words(run.out.substr(0, run.out.find('\n')));
  std::vector<std::string> guide_names = guide_tool_names();
  std::sort(listed.begin(), listed.end());
  std::sort(guide_names.begin(), guide_names.end());
  EXPECT_EQ(listed, guide_names);
}

// A program that asks for one quote through the server object of the snippet pasted into it, and
// prints the tool's answer.
const std::string k_quote_program = R"py(
import asyncio

SNIPPET


async def main():
    async with tevra:
        result = await tevra.call_tool("get_quote", {"symbol": "005930"})
        print(("error: " if result.isError else "") + result.content[0].text)


asyncio.run(main())
)py";

TEST_F(Guide, AgentsStdioSnippetRunsTheExampleAndReachesTheStoredKeys) {
  store_test_keys();
  Sandbox sandbox;
  const Block& snippet = block("agents-stdio");
  EXPECT_EQ(snippet.kind, "python");
  const std::string stdio = replace_all(snippet.text, k_guide_exe, LUMIVANE_EXE);
  std::string example = block("agents-example").text;
  const size_t http = example.find(printed_snippet());
  ASSERT_NE(http, std::string::npos);
  example.replace(http, printed_snippet().size(), stdio);
  write_agents_stand_ins(home_.path() + "/sdk");
  const auto run_python = [&](const std::string& name, const std::string& program) {
    write_file(home_.path() + "/" + name, program);
    ProcessOptions options;
    options.args = {home_.path() + "/" + name};
    options.env = env({{"PYTHONPATH", home_.path() + "/sdk"},
                       {"TEVRA_API_BASE_URL", sandbox.url()},
                       {"GUIDE_TEST_PASSES", "TEVRA_API_BASE_URL"}});
    const ProcessResult run = run_process("python3", options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  };

  // The whole example with this snippet in place of the HTTP one.
  const std::string listing = run_python("tevra_agent.py", example);
  std::vector<std::string> listed = shell_words(listing.substr(0, listing.find('\n')));
  std::vector<std::string> guide_names = guide_tool_names();
  std::sort(listed.begin(), listed.end());
  std::sort(guide_names.begin(), guide_names.end());
  EXPECT_EQ(listed, guide_names);

  // The SDK passes the server few variables; the snippet's "env" is its way to the stored keys.
  const std::string quote =
      run_python("quote.py", replace_all(k_quote_program, "SNIPPET\n", stdio));
  const auto answer = parse_json(quote);
  ASSERT_TRUE(answer) << quote;
  EXPECT_EQ((*answer)["symbol"], "005930");
  EXPECT_TRUE((*answer)["price"].is_number()) << quote;

  // Without it, unless the bus lies where desktop sessions place it, the call fails before it
  // sends anything and says what the host must pass.
  if (std::filesystem::exists("/run/user/" + std::to_string(getuid()) + "/bus")) return;
  std::string without_env;
  for (const auto& line : lines_of(stdio)) {
    if (line.find("\"env\"") == std::string::npos) without_env += line + "\n";
  }
  const int tokens = sandbox.count(brokerage_path::token);
  EXPECT_EQ(run_python("keyless.py", replace_all(k_quote_program, "SNIPPET\n", without_env)),
            "error: 오류: 인증 오류: 보안저장소에 연결할 수 없어 키를 읽지 못했습니다(세션 버스 "
            "없음). AI 비서가 DBUS_SESSION_BUS_ADDRESS 환경 변수를 Lumivane에 넘기도록 설정한 뒤 "
            "AI 비서를 다시 시작하세요.\n");
  EXPECT_EQ(sandbox.count(brokerage_path::token), tokens);
}

// A program that places one order through the server object of the snippet pasted into it, and
// prints the tool's answer, or "timed out" when the client gave up first. With "defaults" it uses
// the same server without the snippet's timeouts.
const std::string k_order_program = R"py(
import asyncio
import json
import sys

from agents.mcp import MCPServerStreamableHttp

SNIPPET


async def main():
    server = tevra
    if sys.argv[2] == "defaults":
        server = MCPServerStreamableHttp(
            params={"url": tevra.params["url"], "headers": tevra.params["headers"]})
    async with server:
        try:
            result = await server.call_tool("place_order", json.loads(sys.argv[1]))
        except TimeoutError:
            print("timed out")
            return
        print(("error: " if result.isError else "") + result.content[0].text)


asyncio.run(main())
)py";

TEST_F(Guide, TheSnippetsClientWaitsForAnOrderTheBrokerageIsSlowToAccept) {
  store_test_keys();
  Sandbox sandbox;
  const std::string cash = brokerage_path::cash_order;
  sandbox.fault(cash, {{"delay_ms", 8000}});
  HeldPort busy;
  const Command command = only_command(block("http-command"));
  Started server(command, options_for(command, env({{"TEVRA_MCP_PORT", std::to_string(busy.port())},
                                                    {"TEVRA_API_BASE_URL", sandbox.url()},
                                                    {"TEVRA_ENABLE_TRADING", "1"}})));
  std::string snippet;
  for (const auto& line : server.lines()) {
    if (line.starts_with("from agents.mcp ") || !snippet.empty()) snippet += line + "\n";
    if (!snippet.empty() && line == ")") break;
  }
  ASSERT_NE(snippet, "");
  write_agents_stand_ins(home_.path() + "/sdk");
  write_file(home_.path() + "/order.py", replace_all(k_order_program, "SNIPPET\n", snippet));

  const std::string journal_file = state_dir(home_.path()) + "/orders.jsonl";
  const auto accepted = [&] {
    std::vector<Json> outs;
    for (const auto& line : lines_of(read_file(journal_file))) {
      const Json entry = Json::parse(line);
      if (entry.value("outcome", "") == "accepted") outs.push_back(entry["Out"]);
    }
    return outs;
  };
  struct Case {
    int line;
    std::string client;
    bool times_out;
  };
  const Case cases[] = {
      {__LINE__, "snippet", false},
      // The SDK's defaults give up before the brokerage answers, though it accepts the order.
      {__LINE__, "defaults", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    ProcessOptions options;
    options.args = {home_.path() + "/order.py",
                    R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,)"
                    R"("price":70000})",
                    c.client};
    options.env = {{"PYTHONPATH", home_.path() + "/sdk"}, {"HOME", home_.path()}};
    options.time_limit = std::chrono::seconds(120);
    const ProcessResult run = run_process("python3", options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Either way the brokerage accepts the order; only the snippet's client hears of it.
    ASSERT_TRUE(eventually([&] { return accepted().size() == i + 1; })) << read_file(journal_file);
    if (c.times_out) {
      EXPECT_EQ(run.out, "timed out\n");
    } else {
      const auto answer = parse_json(run.out);
      ASSERT_TRUE(answer) << run.out;
      EXPECT_EQ(*answer, accepted().back());
    }
  }
  EXPECT_EQ(sandbox.count(cash), 2);
}

TEST_F(Guide, FixedTokenInEveryShell) {
  store_test_keys();
  for (const char* check : {"fixed-token-windows", "fixed-token-pwsh", "fixed-token-linux"}) {
    SCOPED_TRACE(check);
    const Command command = only_command(block(check));
    EXPECT_EQ(command.args, std::vector<std::string>{"--http"});
    ASSERT_EQ(command.env.size(), 1u);
    const std::string token = command.env.at("TEVRA_MCP_TOKEN");
    HeldPort busy;
    Started server(command,
                   options_for(command, env({{"TEVRA_MCP_PORT", std::to_string(busy.port())}})));
    const std::string printed = server.printed();
    EXPECT_NE(printed.find("\"Authorization\": \"Bearer " + token + "\"}, "), std::string::npos)
        << printed;
    // No warning about the token, which keeps to the rules; only the one about the held port.
    EXPECT_EQ(server.stop(), port_warning(busy.port(), printed));
  }
  EXPECT_EQ(only_command(block("fixed-token-windows")).env,
            only_command(block("fixed-token-linux")).env);
  EXPECT_EQ(only_command(block("fixed-token-pwsh")).env,
            only_command(block("fixed-token-linux")).env);
}

TEST_F(Guide, ResetKeys) {
  store_test_keys();
  const std::string shown = block("reset-keys-output").text;
  const auto typed = key_prompts(shown);
  EXPECT_EQ(at_console(only_command(block("reset-keys-command")), env(), typed), shown);
  EXPECT_EQ(stored("appkey"), typed.at(0).answer);
}

TEST_F(Guide, Uninstall) {
  clear_stored_keys();
  ASSERT_EQ(run_setup(env()).exit_code, 0);
  const std::string out =
      at_console(only_command(block("uninstall-command")), env(), {{"(y/N): ", "y"}});
  EXPECT_EQ(as_in_guide(out), block("uninstall-output").text);
}

TEST_F(Guide, FileLocations) {
  // The Linux column as uninstall names the files it leaves; the Windows column the same names
  // in the local application data folder.
  const std::string uninstall = block("uninstall-output").text;
  const auto rows = table_rows(block("file-locations").text);
  ASSERT_EQ(rows.size(), 2u);
  const char* names[] = {"cli.log", "orders.jsonl"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(rows[i].size(), 3u);
    EXPECT_EQ(code_of(rows[i][1]), std::string("%LOCALAPPDATA%\\Lumivane\\") + names[i]);
    EXPECT_EQ(code_of(rows[i][2]), std::string("~/.local/state/Lumivane/") + names[i]);
    EXPECT_NE(uninstall.find(": " + k_guide_home + code_of(rows[i][2]).substr(1) + "\n"),
              std::string::npos);
  }
}

TEST_F(Guide, Headless) {
  // Without any session bus the credential store cannot be reached: set-up warns and goes on.
  clear_stored_keys();
  auto vars = env();
  vars.erase("DBUS_SESSION_BUS_ADDRESS");
  const ProcessResult setup = run_setup(vars);
  EXPECT_EQ(setup.exit_code, 0);
  EXPECT_EQ(setup.err, block("headless-warning").text);

  // The way out: a session bus with its own Secret Service, in which set-up and the host run.
  const Block& session = block("headless-session");
  const auto lines = lines_of(session.text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "dbus-run-session -- bash");
  EXPECT_EQ(lines[1], "gnome-keyring-daemon --unlock --components=secrets");
  EXPECT_EQ(lines[2],
            block("setup-command").text.substr(0, block("setup-command").text.size() - 1));
  EXPECT_EQ(lines[3], "gemini");
  // The two programs it needs come with the packages the guide names (and the tests use).
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon"}) {
    ProcessOptions options;
    options.args = {"--help"};
    EXPECT_NE(run_process(program, options).exit_code, -1) << program;
  }
}

TEST_F(Guide, Troubleshooting) {
  const auto rows = table_rows(block("troubleshooting").text);
  std::vector<std::string> shown;
  for (const auto& row : rows) shown.push_back(code_of(row.at(0)));

  std::vector<std::string> real;
  Sandbox sandbox;
  const auto vars = [&](std::map<std::string, std::string> extra = {}) {
    extra["TEVRA_API_BASE_URL"] = sandbox.url();
    return env(extra);
  };
  const std::string order =
      R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":20,"price":70000})";
  const std::string quote = R"({"symbol":"005930"})";

  // Keys the brokerage refuses; then no stored keys, no credential store, and what the log says
  // of the first. Without keys nothing reaches the brokerage.
  store_test_keys();
  sandbox.fault(brokerage_path::token, {{"status", 401}});
  real.push_back(tool_text(vars(), "get_quote", quote));
  sandbox.clear_faults();
  const int token_requests = sandbox.count(brokerage_path::token);
  clear_stored_keys();
  real.push_back(tool_text(vars(), "get_quote", quote));
  auto no_store = vars();
  no_store.erase("DBUS_SESSION_BUS_ADDRESS");
  real.push_back(tool_text(no_store, "get_quote", quote));
  real.push_back(line_starting(log_of(home_.path()), "stdio: "));
  EXPECT_EQ(sandbox.count(brokerage_path::token), token_requests);
  store_test_keys();

  // The sixth price request within the minute.
  const std::vector<std::pair<std::string, std::string>> quotes(6, {"get_quote", quote});
  real.push_back(tool_texts(vars(), quotes).back());

  sandbox.fault(brokerage_path::quote, {{"status", 503}});
  real.push_back(tool_text(vars(), "get_quote", quote));
  sandbox.clear_faults();

  // An order whose answer never came; one that never left.
  sandbox.fault(brokerage_path::cash_order, {{"action", "close"}});
  real.push_back(tool_text(vars({{"TEVRA_ENABLE_TRADING", "1"}}), "place_order", order));
  sandbox.clear_faults();
  sandbox.fault(brokerage_path::token, {{"action", "close"}});
  real.push_back(tool_text(vars({{"TEVRA_ENABLE_TRADING", "1"}}), "place_order", order));
  sandbox.clear_faults();

  real.push_back(tool_text(vars(), "place_order", order));
  real.push_back(tool_text(vars({{"TEVRA_ENABLE_TRADING", "1"}, {"TEVRA_MAX_ORDER_QTY", "10"}}),
                           "place_order", order));
  real.push_back(tool_text(vars(), "get_balance", R"({"account":""})"));

  // Set-up without a credential store; set-up with a key left empty.
  clear_stored_keys();
  auto no_bus = vars();
  no_bus.erase("DBUS_SESSION_BUS_ADDRESS");
  real.push_back(line_starting(run_setup(no_bus).err, "[키] 저장 경고"));
  ProcessOptions empty_keys = options_for(only_command(block("setup-command")), vars());
  empty_keys.input = "\nsecret\n";
  real.push_back(line_starting(run_process(LUMIVANE_EXE, empty_keys).err, "[오류]"));

  // A token that breaks the rules; a brokerage address without its scheme.
  store_test_keys();
  {
    HeldPort busy;
    Started server(only_command(block("http-command")),
                   options_for(only_command(block("http-command")),
                               vars({{"TEVRA_MCP_PORT", std::to_string(busy.port())},
                                     {"TEVRA_MCP_TOKEN", "short"}})));
    real.push_back(line_starting(server.stop(), "[경고]"));
  }
  ProcessOptions bad_address = options_for(only_command(block("setup-command")),
                                           env({{"TEVRA_API_BASE_URL", "127.0.0.1:57365"}}));
  real.push_back(line_starting(run_process(LUMIVANE_EXE, bad_address).err, "[경고]"));

  EXPECT_EQ(shown, real);
}

TEST_F(Guide, DemoCommandIsTheReadmesFirst) {
  const std::string shown = block("demo-command").text;
  const std::string readme = read_file(std::string(SOURCE_DIR) + "/README.md");
  const size_t fence = readme.find("```sh\n");
  ASSERT_NE(fence, std::string::npos);
  const std::string command = shown.substr(0, shown.size() - 1);
  EXPECT_EQ(readme.substr(fence + 6, command.size()), command);
  for (const auto& word : shell_words(command)) {
    if (!word.starts_with("scripts/")) continue;
    EXPECT_EQ(::access((std::string(SOURCE_DIR) + "/" + word).c_str(), X_OK), 0) << word;
  }
}

// Starts the sandbox as `command` says and returns the first line it printed, which must be its
// address on 127.0.0.1.
std::string sandbox_address(const Command& command) {
  Started started(command, options_for(command, {}), ReadyAfter::FirstLine);
  const std::string url = started.lines().empty() ? "" : started.lines()[0];
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) << url;
  return url;
}

TEST_F(Guide, Sandbox) {
  const std::string url = sandbox_address(only_command(block("sandbox-command")));
  EXPECT_EQ(replace_all(url, url, k_guide_sandbox) + "\n", block("sandbox-output").text);
}

// The Windows steps start the sandbox on the port of the address they then give lumivane; here
// on a port of the system's choice, so that tests running at once never collide.
TEST_F(Guide, SandboxOnWindowsListensWhereLumivaneIsPointed) {
  const std::string guide_port = k_guide_sandbox.substr(k_guide_sandbox.rfind(':') + 1);
  for (const char* check : {"sandbox-windows", "sandbox-pwsh"}) {
    SCOPED_TRACE(check);
    Command command = only_command(block(check));
    EXPECT_EQ(command.env, (std::map<std::string, std::string>{}));
    ASSERT_EQ(command.args, (std::vector<std::string>{"--port", guide_port}));
    command.args[1] = "0";
    sandbox_address(command);
  }
}

class GuideSandboxHttp : public Guide, public ::testing::WithParamInterface<const char*> {};

TEST_P(GuideSandboxHttp, SendsOrdersToTheSandbox) {
  store_test_keys();
  Sandbox sandbox;
  Command command = only_command(block(GetParam()));
  EXPECT_EQ(command.env,
            (std::map<std::string, std::string>{{"TEVRA_API_BASE_URL", k_guide_sandbox},
                                                {"TEVRA_ENABLE_TRADING", "1"}}));
  command.env["TEVRA_API_BASE_URL"] = sandbox.url();
  EXPECT_EQ(command.args, std::vector<std::string>{"--http"});
  HeldPort busy;
  Started server(command,
                 options_for(command, env({{"TEVRA_MCP_PORT", std::to_string(busy.port())}})));
  std::smatch found;
  const std::string printed = server.printed();
  ASSERT_TRUE(std::regex_search(
      printed, found, std::regex(R"re(127\.0\.0\.1:([0-9]+)/mcp(.|\n)*Bearer ([0-9a-f]{32}))re")));
  const int port = std::stoi(found[1]);
  const RawResponse answer = raw_http(
      port,
      http_request("POST", "/mcp",
                   {"Host: 127.0.0.1:" + std::to_string(port),
                    "Authorization: Bearer " + found[3].str(), "Content-Type: application/json"},
                   tool_call_line(1, "place_order",
                                  R"({"account":"12345678-01","symbol":"005930",)"
                                  R"("side":"buy","quantity":1,"price":70000})")));
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(R"("isError":false)"), std::string::npos) << answer.body;
  EXPECT_EQ(sandbox.count(brokerage_path::cash_order), 1);
}

INSTANTIATE_TEST_SUITE_P(LinuxWindowsAndPowerShell, GuideSandboxHttp,
                         ::testing::Values("sandbox-http", "sandbox-http-windows",
                                           "sandbox-http-pwsh"),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param)) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

TEST_F(Guide, SandboxFaultMembersAreTheOnesItsHelpNames) {
  ProcessOptions options;
  options.args = {"--help"};
  const ProcessResult help = run_process(SANDBOX_EXE, options);
  ASSERT_EQ(help.exit_code, 0);
  std::set<std::string> members, actions;
  for (const auto& row : table_rows(block("sandbox-fault-members").text)) {
    const auto spans = code_spans(row.at(0));
    members.insert(spans.begin(), spans.end());
    if (row.at(0) == "`action`") {
      const auto named = code_spans(row.at(1));
      actions.insert(named.begin(), named.end());
    }
  }
  std::set<std::string> helped;
  static const std::regex member(R"re("([a-z_]+)":[A-Z])re");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), member), end; it != end; ++it) {
    if ((*it)[1] != "path") helped.insert((*it)[1]);
  }
  EXPECT_EQ(members, helped);
  EXPECT_EQ(actions, (std::set<std::string>{"close", "close_if_reused", "stall", "endless_body",
                                            "reset_mid_body"}));
  EXPECT_NE(
      help.out.find("A is one of close, close_if_reused, stall, endless_body, reset_mid_body."),
      std::string::npos);
}

TEST_F(Guide, SandboxPathsAreTheOnesEachToolReaches) {
  store_test_keys();
  Sandbox sandbox;
  const std::map<std::string, std::string> arguments = {
      {"search_symbols", R"({"query":"미르"})"},
      {"get_quote", R"({"symbol":"005930"})"},
      {"get_multi_quote", R"({"symbols":["005930"]})"},
      {"get_orderbook", R"({"symbol":"005930"})"},
      {"get_chart", R"({"symbol":"005930","period":"day"})"},
      {"get_balance", R"({"account":"12345678-01"})"},
      {"get_deposit", R"({"account":"12345678-01"})"},
      {"place_order",
       R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"price":70000})"},
      {"revise_order", R"({"account":"12345678-01","order_no":"0000000001","quantity":1})"},
      {"cancel_order", R"({"account":"12345678-01","order_no":"0000000001"})"},
  };
  const auto vars = env({{"TEVRA_API_BASE_URL", sandbox.url()}, {"TEVRA_ENABLE_TRADING", "1"}});
  const auto rows = table_rows(block("sandbox-paths").text);
  ASSERT_EQ(rows.size(), arguments.size() + 1);
  for (const auto& row : rows) {
    const std::string tool = code_of(row.at(0)), path = code_of(row.at(1));
    SCOPED_TRACE(tool);
    if (tool == row.at(0)) {  // the token's row, not a tool
      EXPECT_EQ(path, brokerage_path::token);
      continue;
    }
    ASSERT_TRUE(arguments.count(tool));
    const int before = sandbox.count(path);
    (void)tool_text(vars, tool, arguments.at(tool));
    EXPECT_EQ(sandbox.count(path), before + 1) << path;
  }
  EXPECT_GT(sandbox.count(brokerage_path::token), 0);
}

TEST_F(Guide, SandboxFaultCommands) {
  store_test_keys();
  Sandbox sandbox;
  const Block& shown = block("sandbox-faults");
  std::string broken;  // the 503 row
  for (const auto& row : table_rows(block("troubleshooting").text)) {
    if (code_of(row.at(0)).starts_with("오류: HTTP 오류: HTTP 503")) broken = code_of(row.at(0));
  }
  ASSERT_FALSE(broken.empty());
  const auto quote = [&] {
    return tool_text(env({{"TEVRA_API_BASE_URL", sandbox.url()}}), "get_quote",
                     R"({"symbol":"005930"})");
  };
  const auto lines = lines_of(shown.text);
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::string> expected_after = {broken, broken, ""};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    auto words = shell_words(replace_all(lines[i], k_guide_sandbox, sandbox.url()));
    ASSERT_EQ(words.at(0), "curl");
    ProcessOptions options;
    options.args.assign(words.begin() + 1, words.end());
    options.args.insert(options.args.begin(), {"--silent", "--show-error", "--fail"});
    const ProcessResult curl = run_process("curl", options);
    EXPECT_EQ(curl.exit_code, 0) << curl.err;
    if (lines[i].find("/_sandbox/stats") != std::string::npos) {
      EXPECT_EQ(Json::parse(curl.out)["counts"][brokerage_path::quote], 1);
    }
    const std::string after = quote();
    if (expected_after[i].empty()) {
      EXPECT_FALSE(after.starts_with("오류")) << after;
    } else {
      EXPECT_EQ(after, expected_after[i]);
    }
  }
}

TEST_F(Guide, HelpOutput) {
  ProcessOptions options;
  options.args = {"--help"};
  const ProcessResult help = run_process(LUMIVANE_EXE, options);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, block("help-output").text);
}

TEST_F(Guide, InlineCommandsAndVariablesAreTheProgramsOwn) {
  // Commands named in the prose use switches that the program's --help lists, and every TEVRA_
  // variable the guide names is one the program reads.
  ProcessOptions options;
  options.args = {"--help"};
  const std::string lumivane_help = run_process(LUMIVANE_EXE, options).out;
  const std::string sandbox_help = run_process(SANDBOX_EXE, options).out;
  const std::map<std::string, const std::string*> helps = {
      {"lumivane", &lumivane_help},
      {"lumivane.exe", &lumivane_help},
      {".\\lumivane.exe", &lumivane_help},
      {"./lumivane", &lumivane_help},
      {"build/sandbox/lumivane-sandbox", &sandbox_help},
  };
  std::string prose;
  for (const auto& line : lines_of(guide())) {
    prose += line.starts_with("```") ? "\n" : line + "\n";  // a fence's backticks pair with none
  }
  std::set<std::string> seen;
  for (const auto& span : code_spans(prose)) {
    SCOPED_TRACE(span);
    const auto help = helps.find(span.substr(0, span.find(' ')));
    if (help == helps.end() || span.find(' ') == std::string::npos) continue;
    const auto words = shell_words(span);
    for (size_t i = 1; i < words.size(); ++i) {
      EXPECT_NE(help->second->find(" " + words[i] + " "), std::string::npos);
      seen.insert(words[i]);
    }
  }
  EXPECT_TRUE(seen.count("--reset-keys")) << "the prose names no command at all";

  const std::string executable = read_file(LUMIVANE_EXE);
  static const std::regex variable("TEVRA_[A-Z_]+");
  for (std::sregex_iterator it(guide().begin(), guide().end(), variable), end; it != end; ++it) {
    EXPECT_NE(executable.find(it->str()), std::string::npos) << it->str();
  }
}

// The headless recipe in a private session bus: set-up with the keys typed, then the host's server
// making one call that needs them; run by keyring-daemon.sh inside the session, with the keyring
// unlocked by the password given.
const std::string k_keyring_session = R"sh(
printf 'guide-key\nguide-secret\n' | "$1" >"$HOME/setup.out" 2>"$HOME/setup.err"
status=$?
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_quote","arguments":{"symbol":"005930"}}}' |
  "$1" --stdio >/dev/null 2>&1
exit "$status"
)sh";

TEST_F(Guide, LockedKeyring) {
  const std::string prose = section("### 키링 암호를 잘못 입력했다면");
  std::string keyring_file;
  for (const auto& span : code_spans(prose)) {
    if (span.ends_with(".keyring")) keyring_file = replace_all(span, "~", home_.path());
  }
  ASSERT_NE(keyring_file, "");
  const std::string asked = line_starting(block("setup-output").text, "[키] 최초");
  // The server reads the store at its first call that needs the keys.
  const std::string no_keys = "stdio: 키를 불러오지 못함(";
  HeldPort refused;  // where that call's brokerage request fails at once
  struct Step {
    int line;
    std::string password;
    bool forget;  // the keyring file is deleted first
    bool asks;
    std::string warning;
  };
  const Step steps[] = {
      {__LINE__, "first-password", false, true, ""},
      // The wrong password leaves the keyring locked: asked again, kept nowhere.
      {__LINE__, "wrong-password", false, true, block("locked-keyring").text},
      // A new session with the first password: the keys are there.
      {__LINE__, "first-password", false, false, ""},
      // A forgotten password: a new keyring, the keys typed again.
      {__LINE__, "new-password", true, true, ""},
  };
  std::filesystem::create_directories(home_.path() + "/run");
  std::filesystem::permissions(home_.path() + "/run", std::filesystem::perms::owner_all);
  const Command setup = only_command(block("setup-command"));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    if (step.forget) {
      ASSERT_TRUE(std::filesystem::remove(keyring_file));
    }
    std::filesystem::remove(state_dir(home_.path()) + "/cli.log");
    ProcessOptions options;
    options.args = {"--",          std::string(SOURCE_DIR) + "/tests/support/keyring-daemon.sh",
                    step.password, "sh",
                    "-c",          k_keyring_session,
                    "keyring",     real_program(setup.program)};
    options.env =
        env({{"XDG_RUNTIME_DIR", home_.path() + "/run"}, {"TEVRA_API_BASE_URL", refused.url()}});
    options.time_limit = std::chrono::seconds(60);
    const ProcessResult session = run_process("dbus-run-session", options);
    ASSERT_EQ(session.exit_code, 0) << session.err;
    const std::string out = read_file(home_.path() + "/setup.out");
    EXPECT_EQ(out.find(asked) != std::string::npos, step.asks) << out;
    EXPECT_EQ(read_file(home_.path() + "/setup.err"), step.warning);
    // What the host's server finds: no keys while the keyring is locked.
    const std::string log = log_of(home_.path());
    EXPECT_EQ(log.find(no_keys) != std::string::npos, !step.warning.empty()) << log;
  }
}

TEST_F(Guide, UpdateNamesWhereTheNewVersionIs) {
  const std::string shown = block("update-output").text;
  std::smatch version;
  ASSERT_TRUE(std::regex_search(shown, version, std::regex("새 버전 v([0-9.]+) ")));
  const std::string download = lines_of(shown).back();
  FakeServer manifest([&](const SeenRequest&) {
    return CannedReply{200, Json{{"version", version[1].str()}, {"url", download}}.dump()};
  });
  const Command command = only_command(block("update-command"));
  EXPECT_EQ(command.args, std::vector<std::string>{"--update"});
  auto vars = env();
  vars["TEVRA_UPDATE_URL"] = manifest.url() + "/lumivane/cli-latest.json";
  const ProcessResult update =
      run_process(real_program(command.program), options_for(command, vars));
  EXPECT_EQ(update.exit_code, 0);
  EXPECT_EQ(update.out, "\n" + shown);  // after a blank line
  EXPECT_EQ(update.err, "");
}

// The update manifest the build writes, which the release publishes, is what the update check
// reads, and it names the download the guide shows.
TEST_F(Guide, TheReleasedManifestIsWhatTheUpdateCheckReads) {
  const std::string published = read_file(RELEASE_MANIFEST);
  EXPECT_EQ(Json::parse(published), (Json{{"version", std::string(current_version)},
                                          {"url", lines_of(block("update-output").text).back()}}));
  FakeServer manifest([&](const SeenRequest&) { return CannedReply{200, published}; });
  auto vars = env();
  vars["TEVRA_UPDATE_URL"] = manifest.url() + "/lumivane/cli-latest.json";
  const ProcessResult update = run_lumivane({"--update"}, vars);
  EXPECT_EQ(update.exit_code, 0);
  EXPECT_EQ(update.out, "[버전] 최신입니다 (v" + std::string(current_version) + ").\n");
  EXPECT_EQ(update.err, "");
}

// The TR key of the brokerage transaction on `path`, as the client's table names it.
std::string tr_key_of(const std::string& path) {
  const ReadEndpoint reads[] = {
      endpoints::ticker_search, endpoints::current_price, endpoints::multi_price,
      endpoints::order_book,    endpoints::stock_balance, endpoints::deposit_inquiry,
  };
  for (const auto& read : reads) {
    if (read.path() == path) return std::string(read.tr_key());
  }
  for (const auto& order :
       {endpoints::cash_order, endpoints::revise_order, endpoints::cancel_order}) {
    if (order.path() == path) return std::string(order.tr_key());
  }
  if (path.starts_with(endpoints::chart_path_prefix)) return std::string(endpoints::chart_tr_key);
  ADD_FAILURE() << "no transaction has the path " << path;
  return "";
}

// A whole number of a bucket's figures; its rates are whole numbers of requests a second or of
// seconds a request, so that the guide can state them exactly.
long whole(double value) {
  EXPECT_NEAR(value, std::round(value), 1e-9);
  return std::lround(value);
}

TEST_F(Guide, RateLimitsAreTheOnesTheProgramEnforces) {
  std::map<std::string, std::string> path_of;  // checked against the sandbox in SandboxPaths
  for (const auto& row : table_rows(block("sandbox-paths").text)) {
    path_of[code_of(row.at(0))] = code_of(row.at(1));
  }
  std::vector<std::string> tools;
  std::set<std::string> keys;
  std::vector<std::string> shared;
  for (const auto& row : table_rows(block("rate-limits").text)) {
    ASSERT_EQ(row.size(), 5u);
    const std::string key = code_of(row[1]);
    SCOPED_TRACE(key);
    EXPECT_TRUE(keys.insert(key).second) << "each count has one row";
    const auto row_tools = code_spans(row[0]);
    for (const auto& tool : row_tools) {
      EXPECT_EQ(tr_key_of(path_of[tool]), key) << tool;
      tools.push_back(tool);
    }
    if (row_tools.size() > 1) shared = row_tools;
    const BucketParams bucket = bucket_params(key);
    EXPECT_EQ(row[2], std::to_string(whole(bucket.capacity)) + "번");
    EXPECT_EQ(row[3], bucket.per_second >= 1
                          ? "1초에 " + std::to_string(whole(bucket.per_second)) + "번"
                          : std::to_string(whole(1 / bucket.per_second)) + "초에 1번");
    // An empty bucket has its next turn within this, from a refusal on.
    EXPECT_EQ(row[4], std::to_string(std::lround(std::ceil(1 / bucket.per_second - 1e-9))) + "초");
  }
  std::vector<std::string> guide_names = guide_tool_names();
  std::sort(tools.begin(), tools.end());
  std::sort(guide_names.begin(), guide_names.end());
  EXPECT_EQ(tools, guide_names);

  // The tools of the shared row use up one count: the first's burst leaves none for the second.
  ASSERT_EQ(shared.size(), 2u);
  const std::string key = tr_key_of(path_of[shared[0]]);
  store_test_keys();
  Sandbox sandbox;
  const std::string account = R"({"account":"12345678-01"})";
  std::vector<std::pair<std::string, std::string>> calls(
      static_cast<size_t>(whole(bucket_params(key).capacity)), {shared[0], account});
  calls.emplace_back(shared[1], account);
  const auto texts = tool_texts(env({{"TEVRA_API_BASE_URL", sandbox.url()}}), calls);
  ASSERT_EQ(texts.size(), calls.size());
  for (size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_FALSE(texts[i].starts_with("오류")) << i;
  EXPECT_TRUE(texts.back().starts_with("오류: 레이트리밋 초과: " + key + " ")) << texts.back();
  const std::string prose = section("### 횟수 제한(레이트리밋)");
  EXPECT_NE(prose.find("`오류: 레이트리밋 초과: `"), std::string::npos);
}

TEST_F(Guide, NoMockTradingModeOfItsOwn) {
  // The section explains the program's own words about mock trading, quoted as they are.
  const std::string prose = section("### 모의투자 모드는 따로 없습니다");
  const std::string texts[] = {std::string(dry_run_note), std::string(trading_disabled_text)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto spans = code_spans(prose);
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [&](const std::string& span) {
      return span.find("모의투자") != std::string::npos && text.find(span) != std::string::npos;
    }));
  }
  // No mode, switch or variable for it: the program's usage names none.
  ProcessOptions options;
  options.args = {"--help"};
  EXPECT_EQ(run_process(LUMIVANE_EXE, options).out.find("모의"), std::string::npos);
}

// The tools lumivane lists, as a host sees them.
Json listed_tools(const std::map<std::string, std::string>& vars) {
  const ProcessResult result = run_lumivane({"--stdio"}, vars,
                                            R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                                            "\n");
  const auto answer = parse_json(result.out);
  EXPECT_TRUE(answer) << result.out;
  return answer ? (*answer)["result"]["tools"] : Json::array();
}

// The names of the guide's tools among the code spans of `prose`.
std::set<std::string> tools_named(const std::string& prose) {
  const auto all = guide_tool_names();
  std::set<std::string> named;
  for (const auto& span : code_spans(prose)) {
    if (std::find(all.begin(), all.end(), span) != all.end()) named.insert(span);
  }
  return named;
}

TEST_F(Guide, AccountNumberAdviceNamesTheToolsThatTakeOne) {
  const std::string prose = section("### 계좌번호는 AI 비서에게 알려 주세요");
  std::set<std::string> taking_account;
  for (const auto& tool : listed_tools(env())) {
    const Json& required = tool["inputSchema"]["required"];
    if (std::find(required.begin(), required.end(), "account") != required.end()) {
      taking_account.insert(tool["name"].get<std::string>());
    }
  }
  EXPECT_EQ(tools_named(prose), taking_account);
  const auto spans = code_spans(prose);
  EXPECT_NE(std::find(spans.begin(), spans.end(), "account"), spans.end());
  // The example is the account of the guide's results, which the program passes on unchanged.
  const std::string account = Json::parse(block("dry-run-result").text)["would_send"]["account"];
  EXPECT_NE(std::find(spans.begin(), spans.end(), account), spans.end());
  const Json journal = Json::parse(lines_of(block("journal-lines").text).at(0));
  EXPECT_EQ(journal["In"]["account"], account);
  // An account the brokerage refuses comes back in its words.
  store_test_keys();
  Sandbox sandbox;
  const std::string refused =
      tool_text(env({{"TEVRA_API_BASE_URL", sandbox.url()}}), "get_balance", R"({"account":"x"})");
  EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [&](const std::string& span) {
    return span.size() > 10 && refused.ends_with(span);
  })) << refused;
}

TEST_F(Guide, ApprovalAdviceNamesTheToolsThatPlaceOrders) {
  std::set<std::string> guarded;  // the tools whose description says trading must be on
  for (const auto& tool : listed_tools(env())) {
    if (tool["description"].get<std::string>().find("TEVRA_ENABLE_TRADING") != std::string::npos) {
      guarded.insert(tool["name"].get<std::string>());
    }
  }
  EXPECT_EQ(guarded.size(), 3u);
  EXPECT_EQ(tools_named(section("### 주문 도구는 늘 허락을 받고 부르게 두세요")), guarded);
}

// A journal time ("2026-12-17T00:30:00.123Z") as a point in time, read as UTC.
std::chrono::system_clock::time_point utc_time(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  char zone = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &year, &month, &day, &hour,
                        &minute, &second, &millisecond, &zone),
            8)
      << text;
  EXPECT_EQ(zone, 'Z') << text;
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  return date + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millisecond);
}

TEST_F(Guide, JournalTimesAreUtcWhateverTheTimeZone) {
  const std::string prose = section("### 주문 기록의 시각은 UTC입니다");
  const Json shown = Json::parse(lines_of(block("journal-lines").text).at(0));
  const auto spans = code_spans(prose);
  EXPECT_NE(std::find(spans.begin(), spans.end(), shown["time"].get<std::string>()), spans.end());

  // A machine set to Korean time still writes UTC: the time is now, not nine hours later.
  store_test_keys();
  Sandbox sandbox;
  (void)tool_text(env({{"TEVRA_API_BASE_URL", sandbox.url()},
                       {"TEVRA_ENABLE_TRADING", "1"},
                       {"TZ", "Asia/Seoul"}}),
                  "place_order", shown["In"].dump());
  const auto now = std::chrono::system_clock::now();
  const auto lines = lines_of(journal_of(home_.path()));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    const auto written = utc_time(Json::parse(line)["time"]);
    EXPECT_LT(std::chrono::abs(now - written), std::chrono::hours(1)) << line;
  }
}

TEST_F(Guide, TimeoutAdviceMatchesTheSnippet) {
  const std::string prose = section("### 주문 결과를 끝까지 기다리게 두세요");
  const std::string snippet = printed_snippet();
  int timeouts = 0;
  for (const auto& span : code_spans(prose)) {
    if (span.find("timeout") == std::string::npos) continue;
    ++timeouts;
    EXPECT_NE(snippet.find(span), std::string::npos) << span;
  }
  EXPECT_EQ(timeouts, 2);
  EXPECT_NE(prose.find("`max_retry_attempts`"), std::string::npos);
  EXPECT_EQ(snippet.find("max_retry_attempts"), std::string::npos);
  // How long an order may take, as the program bounds it.
  const auto exchange =
      std::chrono::ceil<std::chrono::seconds>(HttpClientOptions().overall_limit).count();
  for (const std::string& part :
       {"최대 " + std::to_string(max_order_wait.count()) + "초",
        "최대 " + std::to_string(exchange) + "초",
        std::to_string(cli::longest_order_call().count()) + "초 가까이"}) {
    EXPECT_NE(prose.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace tevra::test
