/*
 * End-to-end tests that start lumivane --http through HttpServer, in an isolated home against the
 * sandbox brokerage, then speak raw HTTP to its port and compare status, body and headers exactly.
 * Each TEST_F gets a fresh fixture. SetUp clears stored keys, and env() names a port the test
 * holds, so the server falls back to one the system picks. HttpServer reads the startup banner up
 * to the dashed line to learn that port and the token. Table rows carry __LINE__ so SCOPED_TRACE
 * names the failing row. snippet_arguments runs the printed Python snippet against a fake
 * agents.mcp module to prove it works as printed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/http_server.h"

namespace tevra::test {
namespace {

using Http = HttpModeTest;

// What Python makes of the snippet among the printed lines: the arguments it hands the SDK's
// class, as JSON, through a stand-in for the SDK's module in `dir`.
Json snippet_arguments(const std::vector<std::string>& printed, const std::string& dir) {
  // Collects the snippet from its import line through the closing parenthesis of the constructor
  // call, one newline-terminated line each.
  std::string snippet;
  bool in_snippet = false;
  for (const auto& line : printed) {
    // Latches: once the import line is seen, every later line is kept until the break, and the
    // banner lines before it are skipped.
    in_snippet = in_snippet || line.starts_with("from agents.mcp ");
    if (!in_snippet) continue;
    snippet += line + "\n";
    // The lone ")" closes the constructor call, so the dashed line that HttpServer also stored is
    // left out of the script.
    if (line == ")") break;
  }
  // The empty __init__.py makes agents a package, and mcp.py defines a class of the same name that
  // prints its params and keyword options as JSON. The run's stdout is therefore exactly what the
  // snippet passed.
  std::filesystem::create_directories(dir + "/agents");
  write_file(dir + "/agents/__init__.py", "");
  write_file(dir + "/agents/mcp.py",
             "import json\n"
             "class MCPServerStreamableHttp:\n"
             "    def __init__(self, params, **options):\n"
             "        print(json.dumps({'params': params, 'options': options}))\n");
  write_file(dir + "/snippet.py", snippet);
  ProcessOptions options;
  options.args = {dir + "/snippet.py"};
  // PYTHONPATH entries are searched before installed packages, so the import finds the fake module
  // in dir.
  options.env = {{"PYTHONPATH", dir}, {"HOME", dir}};
  const ProcessResult run = run_process("python3", options);
  // On failure the message shows Python's stderr and the script. The next check also requires an
  // empty stderr, so even a warning fails the test.
  EXPECT_EQ(run.exit_code, 0) << run.err << snippet;
  EXPECT_EQ(run.err, "");
  auto arguments = parse_json(run.out);
  // Output that is not JSON comes back as a JSON string, so the caller's comparison fails and
  // shows the raw text.
  return arguments ? *arguments : Json(run.out);
}

TEST_F(Http, StartsWithBannerAddressAndSnippet) {
  HttpServer server(env());
  ASSERT_NE(server.port(), 0);
  // With no token configured, the server makes one of 32 lowercase hex characters.
  ASSERT_TRUE(std::regex_match(server.token(), std::regex("[0-9a-f]{32}"))) << server.token();
  const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp";
  const std::vector<std::string> expected = {
      std::string(44, '='),
      " Lumivane — HTTP 모드 (127.0.0.1)",
      std::string(44, '='),
      "[키] 최초 1회 입력이 필요합니다. (값은 OS 보안저장소에만 저장, 외부 전송 없음)",
      "  App Key       :   App Secret Key: [키] 저장 완료.",
      "✅ MCP(HTTP) 실행 중: " + address + "  (종료: Ctrl+C)",
      "",
      "  OpenAI Agents SDK 등록 예시:",
      "from agents.mcp import MCPServerStreamableHttp",
      "# 주문 한 번은 최대 40초 걸립니다. SDK 기본값(5초)으로는 접수된 주문도 시간 초과로 "
      "보입니다.",
      "tevra = MCPServerStreamableHttp(",
      "    params={\"url\": \"" + address + "\", \"headers\": {\"Authorization\": \"Bearer " +
          server.token() + "\"}, \"timeout\": 60},",
      "    client_session_timeout_seconds=60,",
      ")",
  };
  // head holds every line but the last. For example, 15 stored lines give a head of 14, which must
  // equal expected. The last line must be the dashed line at which HttpServer stopped reading.
  std::vector<std::string> head(server.lines().begin(), server.lines().end() - 1);
  EXPECT_EQ(head, expected);
  EXPECT_EQ(server.lines().back(), std::string(44, '-'));

  // A second start on the same port falls back to one the system picks, with a new token; each
  // says which port it asked for and which it got.
  auto same_port = env();
  // The port is written with a leading plus sign, for example "+43210". The warning checked below
  // names server.port() as the port wanted, so the server reads this as that number.
  same_port["TEVRA_MCP_PORT"] = "+" + std::to_string(server.port());
  HttpServer second(same_port);
  EXPECT_NE(second.port(), 0);
  EXPECT_NE(second.port(), server.port());
  EXPECT_NE(second.token(), server.token());
  // The fallback server answers with the default headers, which carry its own port and token.
  EXPECT_EQ(second.post(k_ping).status, 200);
  // stop() returns what each server wrote to standard error: exactly one fallback warning. The
  // second server wanted the first one's port, and the first wanted the held port.
  EXPECT_EQ(second.stop(), port_fallback_warning(server.port(), second.port()));
  EXPECT_EQ(server.stop(), port_fallback_warning(busy_.port(), server.port()));
}

TEST_F(Http, GuardCasesOverRealSockets) {
  HttpServer server(env());
  const int port = server.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
  const std::string bearer = "Authorization: Bearer " + server.token();
  const std::string json = "Content-Type: application/json";
  // The ping's answer. Its keys come out in alphabetical order, as in error_body.
  const std::string ok = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  const std::string host_refused = error_body(-32002, "Host 헤더 거부(allowlist 위반)");
  const std::string token_refused = error_body(-32001, "로컬 인증 토큰 불일치");
  const std::string type_refused =
      error_body(-32003, "Content-Type은 application/json 이어야 합니다");
  // One request per row: the source line, the exact header lines sent, and the expected status and
  // body.
  struct Case {
    int line;
    std::vector<std::string> headers;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {__LINE__, {host, bearer, json}, 200, ok},
      {__LINE__, {"Host: localhost", bearer, json}, 200, ok},
      {__LINE__, {"Host: [::1]:" + std::to_string(port), bearer, json}, 200, ok},
      {__LINE__, {"Host: LOCALHOST", bearer, json}, 403, host_refused},
      {__LINE__, {"Host: example.test", bearer, json}, 403, host_refused},
      {__LINE__, {"Host: ::1", bearer, json}, 403, host_refused},
      {__LINE__, {"Host: ", bearer, json}, 403, host_refused},
      {__LINE__, {bearer, json}, 403, host_refused},
      {__LINE__, {host, "Origin: https://anything.test", bearer, json}, 200, ok},
      {__LINE__, {host, "Authorization: bearer " + server.token(), json}, 401, token_refused},
      {__LINE__, {host, bearer + "0", json}, 401, token_refused},
      {__LINE__, {host, bearer.substr(0, bearer.size() - 1), json}, 401, token_refused},
      {__LINE__, {host, "Authorization: Bearer", json}, 401, token_refused},
      {__LINE__, {host, json}, 401, token_refused},
      {__LINE__, {host, bearer}, 200, ok},
      {__LINE__, {host, bearer, "Content-Type: Application/JSON; charset=utf-8"}, 200, ok},
      {__LINE__,
       {host, "Authorization: Bearer wrong", "Content-Type: text/plain"},
       415,
       type_refused},
      {__LINE__, {host, bearer, "Content-Type: "}, 415, type_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RawResponse response = server.post(k_ping, c.headers);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    // Every response, refusals included, is JSON and carries a 36-character session id.
    EXPECT_EQ(response.headers.at("content-type"), "application/json");
    EXPECT_EQ(response.headers.at("mcp-session-id").size(), 36u);
  }
  // A session id sent by the client comes back unchanged instead of a new one.
  const RawResponse echoed =
      server.post(k_ping, {host, bearer, json, "mcp-session-id: my-session"});
  EXPECT_EQ(echoed.headers.at("mcp-session-id"), "my-session");
}

TEST_F(Http, OriginAllowList) {
  // The entry after the comma has a leading blank, yet b.test is accepted, so blanks around
  // entries are ignored.
  HttpServer server(env({{"TEVRA_MCP_ORIGINS", "https://a.test, https://b.test"}}));
  const std::vector<std::string> base = {"Host: localhost",
                                         "Authorization: Bearer " + server.token(),
                                         "Content-Type: application/json"};
  // Copies base on each call, so origins never pile up across calls.
  auto with = [&](const std::string& origin) {
    auto headers = base;
    headers.push_back("Origin: " + origin);
    return server.post(k_ping, headers);
  };
  EXPECT_EQ(with("https://b.test").status, 200);
  const RawResponse refused = with("https://c.test");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, error_body(-32002, "Origin 거부"));
  // A request with no Origin header passes even when an allowlist is set.
  EXPECT_EQ(server.post(k_ping, base).status, 200);
}

TEST_F(Http, BodiesBatchesAndNotifications) {
  HttpServer server(env());
  struct Case {
    int line;
    std::string body;
    int status;
    std::string response;
  };
  // In the first row, the ping gets its result, the notification gets no entry, and the element
  // without a method gets -32600 with a null id, all in element order. Bodies with only
  // notifications, or an empty batch, get 202 with no body. Malformed, empty and 5000-deep nested
  // JSON all get -32700 with status 200. An unknown tool is a normal result with isError true, not
  // a protocol error.
  const Case cases[] = {
      {__LINE__,
       R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},{"id":2}])",
       200,
       R"([{"id":1,"jsonrpc":"2.0","result":{}},{"error":{"code":-32600,"message":"missing field `method`"},"id":null,"jsonrpc":"2.0"}])"},
      {__LINE__, "[]", 202, ""},
      {__LINE__, R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])", 202, ""},
      {__LINE__, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {__LINE__, "{", 200, error_body(-32700, "JSON 파싱 실패")},
      {__LINE__, "", 200, error_body(-32700, "JSON 파싱 실패")},
      {__LINE__, std::string(5000, '[') + std::string(5000, ']'), 200,
       error_body(-32700, "JSON 파싱 실패")},
      {__LINE__, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope"}})", 200,
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"오류: 알 수 없는 도구: nope","type":"text"}],"isError":true}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RawResponse response = server.post(c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.response);
    // Every body case, even 202 and parse errors, carries a session id header.
    EXPECT_TRUE(response.has("mcp-session-id"));
  }
}

TEST_F(Http, BodyLimitIsDecidedBeforeBuffering) {
  HttpServer server(env());
  const std::string host = "Host: 127.0.0.1";
  const std::string bearer = "Authorization: Bearer " + server.token();
  // Exactly the limit is handled: a ping padded with blanks.
  std::string at_limit = k_ping;
  // Pads the ping with blanks to 2097152 bytes (2 × 1048576). Trailing whitespace keeps it valid
  // JSON, so exactly this size is handled.
  at_limit.resize(2097152, ' ');
  EXPECT_EQ(server.post(at_limit).status, 200);

  // One byte over the limit.
  const std::string too_long(2097153, ' ');
  // The second header set has no Host or token, yet it gets 413 rather than 403 or 401, so size is
  // judged before the guards. The plain-text refusal comes without a session id.
  for (const auto& headers : {std::vector<std::string>{host, bearer}, std::vector<std::string>{}}) {
    const RawResponse response =
        raw_http(server.port(), http_request("POST", "/mcp", headers, too_long));
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(response.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_FALSE(response.has("mcp-session-id"));
  }

  // The same for a chunked body of 3 MiB, which carries no length up front.
  std::string chunked = "POST /mcp HTTP/1.1\r\n" + host + "\r\n" + bearer +
                        "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Each chunk is 1048576 bytes, which is "100000" in hex, the chunk-size line below. Three chunks
  // make 3 MiB, beyond the limit, with no Content-Length to judge from.
  const std::string chunk(1 << 20, ' ');
  for (int i = 0; i < 3; ++i) chunked += "100000\r\n" + chunk + "\r\n";
  // The zero-size chunk ends the chunked body.
  chunked += "0\r\n\r\n";
  EXPECT_EQ(raw_http(server.port(), chunked).status, 413);
  EXPECT_EQ(server.post(k_ping).status, 200);  // and the server goes on
}

TEST_F(Http, OtherRoutesAndMethods) {
  HttpServer server(env());
  const int port = server.port();
  const std::string bearer = "Authorization: Bearer " + server.token();

  // GET /mcp with a valid token gets plain-text 405 and no session id, because SSE streams are not
  // offered.
  RawResponse response = raw_http(port, http_request("GET", "/mcp", {"Host: localhost", bearer}));
  EXPECT_EQ(response.status, 405);
  EXPECT_EQ(response.body, "SSE GET stream not supported");
  EXPECT_EQ(response.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_FALSE(response.has("mcp-session-id"));

  // The same GET without a token gets the JSON 401 with a session id, so the token guard runs
  // before the method is judged.
  response = raw_http(port, http_request("GET", "/mcp", {"Host: localhost"}));
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(response.body, error_body(-32001, "로컬 인증 토큰 불일치"));
  EXPECT_TRUE(response.has("mcp-session-id"));

  // /healthz answers regardless of Host and needs no token.
  response = raw_http(port, http_request("GET", "/healthz", {"Host: anything.test"}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  EXPECT_EQ(response.headers["content-type"], "text/plain; charset=utf-8");

  // An unknown path gets 404 with an empty body, even with valid credentials.
  response = raw_http(port, http_request("GET", "/other", {"Host: localhost", bearer}));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "");

  for (const char* method : {"PUT", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(
        raw_http(port, http_request(method, "/mcp", {"Host: localhost", bearer}, "{}")).status,
        405);
  }
  // /healthz accepts only GET.
  EXPECT_EQ(raw_http(port, http_request("POST", "/healthz", {"Host: localhost"}, "{}")).status,
            405);
}

TEST_F(Http, ToolsRunAndATokenFromTheEnvironmentIsKept) {
  HttpServer server(env({{"TEVRA_MCP_TOKEN", "my-fixed-token-0123"}}));
  // A valid token from the environment is used as given instead of a generated one.
  EXPECT_EQ(server.token(), "my-fixed-token-0123");
  // get_deposit is answered by the sandbox, and the tool's text is that answer as JSON.
  const RawResponse response = server.post(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_deposit","arguments":{"account":"1"}}})");
  EXPECT_EQ(
      response.body,
      R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\"AccNo\":\"1\",\"DncaTotAmt\":)"
      R"(\"10,000,000\",\"OrdPsblAmt\":\"9,300,000\"}","type":"text"}],"isError":false}})");
}

// Each element of a batch is judged by the members its own text repeated: an order call that
// names one twice is refused, while the same names once each in the next element are taken.
TEST_F(Http, ABatchElementThatRepeatsAnOrderArgumentIsRefusedAlone) {
  // Trading is enabled, so order tools are listed and callable. Only the dry run and the refusal
  // are expected here.
  HttpServer server(env({{"TEVRA_ENABLE_TRADING", "1"}}));
  const auto call = [](int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
           "}}";
  };
  // twice names dry_run two times with opposite values; once names each argument a single time.
  const std::string twice = R"({"account":"1","order_no":"7","dry_run":true,"dry_run":false})";
  const std::string once = R"({"account":"1","order_no":"7","dry_run":true})";
  const std::string refused =
      "오류: 같은 이름의 인자가 두 번 이상 있어(\"dry_run\") 어느 값인지 정할 수 없으므로 주문을 "
      "보내지 않았습니다. 인자마다 한 번만 보내세요. cancel_order 도구가 받는 인자: account, "
      "order_no, quantity, dry_run";
  const std::string dry_run =
      R"({"dry_run":true,"would_send":{"account":"1","dry_run":true,"order_no":"7"}})";
  struct Case {
    int line;
    std::string body;
    std::vector<std::pair<std::string, bool>> answers;  // each result's text and isError
  };
  // A single bad call, then a batch with the bad element first, then last. Answers follow element
  // order, and the well-formed element still runs as a dry run.
  const Case cases[] = {
      {__LINE__, call(1, "cancel_order", twice), {{refused, true}}},
      {__LINE__,
       "[" + call(1, "cancel_order", twice) + "," + call(2, "cancel_order", once) + "]",
       {{refused, true}, {dry_run, false}}},
      {__LINE__,
       "[" + call(1, "cancel_order", once) + "," + call(2, "cancel_order", twice) + "]",
       {{dry_run, false}, {refused, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RawResponse response = server.post(c.body);
    EXPECT_EQ(response.status, 200);
    Json answers = Json::parse(response.body);
    // Wraps a single answer in an array, so singles and batches are checked the same way.
    if (!answers.is_array()) answers = Json::array({answers});
    ASSERT_EQ(answers.size(), c.answers.size()) << response.body;
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i]["result"]["content"][0]["text"], c.answers[i].first);
      EXPECT_EQ(answers[i]["result"]["isError"], c.answers[i].second);
    }
  }
  // No cancel reached the sandbox and the journal has no "sending" entry: neither the refusal nor
  // the dry run sent an order.
  EXPECT_EQ(sandbox_.count(brokerage_path::cancel), 0);
  EXPECT_EQ(journal_of(home_.path()).find("sending"), std::string::npos);
}

TEST_F(Http, AChosenTokenIsUsedOnlyWhenAClientCanSendIt) {
  const std::string warning =
      "[경고] TEVRA_MCP_TOKEN은 공백·제어 문자·비ASCII 문자 없이 16~256자여야 합니다. 이번 실행은 "
      "새로 만든 토큰을 씁니다.\n";
  struct Case {
    int line;
    std::string value;
    bool used;
    std::string err;
  };
  // Accepted rows sit at the bounds, 16 and 256 characters, and include quotes, a backslash and a
  // dollar sign. Rejected rows are 15 and 257 characters, a space, a tab, a control character and
  // non-ASCII text; each warns and uses a generated token. An empty value gets a generated token
  // with no warning.
  const Case cases[] = {
      {__LINE__, "0123456789abcdef", true, ""},
      {__LINE__, std::string(256, 'z'), true, ""},
      {__LINE__, R"(q"u\o'te$0123456789)", true, ""},
      {__LINE__, "0123456789abcde", false, warning},
      {__LINE__, std::string(257, 'z'), false, warning},
      {__LINE__, "0123456789 abcdef", false, warning},
      {__LINE__, "0123456789\tabcdef", false, warning},
      {__LINE__, "0123456789abcdef\x01", false, warning},
      {__LINE__, "토큰토큰토큰토큰토큰토큰", false, warning},
      {__LINE__, "", false, ""},  // an empty variable counts as unset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each row starts its own server with the same held port, so each falls back and prints a
    // fallback warning.
    HttpServer server(env({{"TEVRA_MCP_TOKEN", c.value}}));
    if (c.used) {
      EXPECT_EQ(server.token(), c.value);
    } else {
      EXPECT_TRUE(std::regex_match(server.token(), std::regex("[0-9a-f]{32}"))) << server.token();
    }
    // The printed snippet works as it is, also in Python.
    EXPECT_EQ(server.post(k_ping).status, 200);
    // What the fake class must receive. The quoting row proves the snippet's string literal
    // round-trips the token through Python's escaping.
    const Json expected = {{"params",
                            {{"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp"},
                             {"headers", {{"Authorization", "Bearer " + server.token()}}},
                             {"timeout", 60}}},
                           {"options", {{"client_session_timeout_seconds", 60}}}};
    // Every row reuses the same directory, and snippet_arguments rewrites its files each time.
    EXPECT_EQ(snippet_arguments(server.lines(), home_.path() + "/python"), expected);
    // Standard error holds the token warning, if any, followed by the fallback warning.
    EXPECT_EQ(server.stop(), c.err + port_fallback_warning(busy_.port(), server.port()));
  }
}

TEST_F(Http, SlowClientsDoNotStarveOthers) {
  HttpServer server(env());
  const int port = server.port();
  // Connections that sent the start of a request head and never finish it, and as many idle
  // keep-alive connections.
  std::vector<std::unique_ptr<RawConnection>> held;
  // Sixteen rounds, each opening one connection with an unfinished request head and one idle
  // connection: 32 held open until the vector is destroyed at the test's end.
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(held.back()->send("POST /mcp HTTP/1.1\r\nHost: localhost\r\nX-Slow: xx"));
    held.push_back(std::make_unique<RawConnection>(port));
  }
  // Both requests are answered while all 32 connections stay open, so stalled clients do not block
  // new ones.
  EXPECT_EQ(server.post(k_ping).status, 200);
  EXPECT_EQ(raw_http(port, http_request("GET", "/healthz", {"Host: localhost"})).body, "ok");
}

// Each request speaks the revision its MCP-Protocol-Version names (none: 2024-11-05, whatever
// initialize negotiated); one that names no revision of ours is refused before anything runs.
TEST_F(Http, EachRequestSpeaksTheRevisionItsHeaderNames) {
  HttpServer server(env());
  ASSERT_NE(server.port(), 0);
  // Adds MCP-Protocol-Version only when a revision is given. An empty string sends no header.
  const auto post = [&](const std::string& body, const std::string& revision) {
    std::vector<std::string> headers = {"Host: 127.0.0.1:" + std::to_string(server.port()),
                                        "Authorization: Bearer " + server.token(),
                                        "Content-Type: application/json"};
    if (!revision.empty()) headers.push_back("MCP-Protocol-Version: " + revision);
    return server.post(body, headers);
  };
  const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  const std::string dry_run =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"cancel_order",)"
      R"("arguments":{"account":"1","order_no":"7","dry_run":true}}})";
  // No header gives the same bytes as 2024-11-05, and that listing has no annotations.
  const std::string oldest_list = post(list, "").body;
  EXPECT_EQ(oldest_list, post(list, "2024-11-05").body);
  EXPECT_EQ(oldest_list.find("annotations"), std::string::npos);

  struct Case {
    int line;
    std::string revision;
    bool annotations, output_schema, structured;
  };
  // 2025-03-26 adds annotations; 2025-06-18 and 2025-11-25 also add outputSchema and
  // structuredContent.
  const Case cases[] = {
      {__LINE__, "", false, false, false},
      {__LINE__, "2025-03-26", true, false, false},
      {__LINE__, "2025-06-18", true, true, true},
      {__LINE__, "2025-11-25", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string listed = post(list, c.revision).body;
    EXPECT_EQ(listed.find("\"annotations\"") != std::string::npos, c.annotations);
    EXPECT_EQ(listed.find("\"outputSchema\"") != std::string::npos, c.output_schema);
    const Json called = Json::parse(post(dry_run, c.revision).body);
    EXPECT_EQ(called["result"]["isError"], false);
    EXPECT_EQ(called["result"].contains("structuredContent"), c.structured);
    // The structured result must equal the first text item parsed as JSON.
    if (c.structured) {
      EXPECT_EQ(called["result"]["structuredContent"],
                Json::parse(called["result"]["content"][0]["text"].get<std::string>()));
    }
  }

  const std::string refusal = error_body(
      -32600,
      "Bad Request: Unsupported protocol version (supported versions: 2024-11-05, 2025-03-26, "
      "2025-06-18, 2025-11-25)");
  // Header values are matched exactly: "2025-6-18" lacks zero padding and is refused like an
  // unknown revision. The 400 comes back before the dry-run call runs.
  for (const std::string revision : {"2026-07-28", "2025-6-18", "latest"}) {
    SCOPED_TRACE(revision);
    const RawResponse refused = post(dry_run, revision);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, refusal);
  }
  // initialize answers as the client asks, whatever header comes with it; an unknown method such
  // as a newer revision's discovery probe gets its -32601 at once.
  const RawResponse initialized = post(
      R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2026-07-28"}})",
      "");
  // A client asking for a newer revision than any supported gets the newest supported one.
  EXPECT_EQ(Json::parse(initialized.body)["result"]["protocolVersion"], "2025-11-25");
  // The unknown method's error echoes the request's id, unlike the null id of refusals.
  EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":4,"method":"server/discover"})", "").body,
            R"({"error":{"code":-32601,"message":"알 수 없는 메서드: server/discover"},"id":4,)"
            R"("jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace tevra::test
