// A mistyped service address is refused for the whole run, said once, and never replaced by the
// built-in one: nothing reaches any server.
#include <gtest/gtest.h>

#include "core/service_url.h"
#include "e2e/http_server.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "support/fake_server.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

// The texts a refused brokerage or update address is reported with; the reason follows each one.
const std::string k_api_refused =
    "TEVRA_API_BASE_URL 값을 쓸 수 없어 증권사 요청을 모두 거부합니다: ";
const std::string k_update_refused =
    "TEVRA_UPDATE_URL 값을 쓸 수 없어 업데이트 확인을 건너뜁니다: ";
// Each reason's words are the service address rule's own (tested with the broker client).
std::string reason(const std::string& value) { return service_url_refusal(value).value_or("-"); }

// The keys are stored once for the suite; each test gets its own home folder and a sandbox
// brokerage that counts every request it sees.
class Addresses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_test_keys(); }

  // Values that point at the sandbox, each refused for its own reason: form, scheme, host, or a
  // query or fragment that the request paths would land in.
  std::vector<std::string> values() const {
    const std::string port = sandbox_.url().substr(sandbox_.url().rfind(':') + 1);
    // Missing scheme (twice), wrong scheme, plain http to a non-loopback host, leading or trailing
    // space, user info, empty host, then a query, a fragment and an empty query.
    return {
        "127.0.0.1:" + port,
        "localhost:" + port,
        "ftp://127.0.0.1:" + port,
        "http://192.0.2.10:" + port,
        " http://127.0.0.1:" + port,
        "http://127.0.0.1:" + port + " ",
        "http://me@127.0.0.1:" + port,
        "https://",
        "http://127.0.0.1:" + port + "?tenant=1",
        "http://127.0.0.1:" + port + "/#sandbox",
        "http://127.0.0.1:" + port + "/?",
    };
  }

  TempDir home_;
  Sandbox sandbox_;
};

TEST_F(Addresses, ARefusedBrokerageAddressFailsEveryToolCallAndReachesNothing) {
  for (const std::string& value : values()) {
    SCOPED_TRACE(value);
    // A fresh home per value keeps each run's log separate for the exact log check below.
    TempDir home;
    auto env = isolated_env(home.path());
    env["TEVRA_API_BASE_URL"] = value;
    // Trading is enabled so the real order is refused by the address alone, not by the trading
    // switch.
    env["TEVRA_ENABLE_TRADING"] = "1";
    const std::string input =
        R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{}})"
        "\n" +
        tool_call_line(1, "get_quote", R"({"symbol":"005930"})") +
        tool_call_line(2, "place_order",
                       R"({"account":"1","symbol":"005930","side":"buy","quantity":1})") +
        tool_call_line(3, "place_order",
                       R"({"account":"1","symbol":"005930","side":"buy","dry_run":true})") +
        R"({"jsonrpc":"2.0","id":"p","method":"ping"})"
        "\n";
    const ProcessResult result = run_stdio_session(env, input);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    const auto texts = answer_texts(result.out);
    // One answer per request: initialize, quote, real order, dry-run order and ping.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_TRUE(texts[0].starts_with(R"({"jsonrpc":"2.0","id":"i","result":{"capabilities")"));
    // The quote and the real order fail with the same text, built from the refusal the address
    // rule gives for this value.
    EXPECT_EQ(texts[1], "ERR 오류: HTTP 오류: " + k_api_refused + reason(value));
    EXPECT_EQ(texts[2], "ERR 오류: HTTP 오류: " + k_api_refused + reason(value));
    // The dry run is still answered, since it needs no brokerage request.
    EXPECT_TRUE(texts[3].starts_with(R"({"dry_run":true,)")) << texts[3];
    EXPECT_EQ(texts[4], R"({"jsonrpc":"2.0","id":"p","result":{}})");
    // The warning is logged exactly once, before the session starts, not once per refused call.
    EXPECT_EQ(log_of(home.path()), "[경고] " + k_api_refused + reason(value) +
                                       "\n=== stdio 모드 시작 ===\n=== stdio 모드 종료 ===\n");
  }
  // Across all values together, the sandbox saw no request on any path.
  EXPECT_EQ(sandbox_.stats()["counts"], Json::object());
}

TEST_F(Addresses, HttpModeWarnsOnceAtStart) {
  clear_stored_keys();
  // Holding the configured port makes the server fall back to another one, which adds its own
  // warning.
  HeldPort busy;
  const std::string value = values().front();
  const std::string refusal =
      k_api_refused + "주소에 scheme이 없습니다(https://로 시작해야 합니다)";
  const std::string warning = "[경고] " + refusal;
  auto env = isolated_env(home_.path());
  env["TEVRA_MCP_PORT"] = std::to_string(busy.port());
  env["TEVRA_API_BASE_URL"] = value;
  HttpServer server(env);
  ASSERT_NE(server.port(), 0);
  const RawResponse answer = server.post(tool_call_line(1, "get_deposit", R"({"account":"1"})"));
  EXPECT_NE(answer.body.find("오류: HTTP 오류: " + refusal), std::string::npos) << answer.body;
  // Standard error holds the address warning once, before the port fallback warning, even though a
  // call was refused in between.
  EXPECT_EQ(server.stop(), warning + "\n" + port_fallback_warning(busy.port(), server.port()));
  EXPECT_NE(log_of(home_.path()).find(warning + "\n"), std::string::npos);
  EXPECT_EQ(sandbox_.stats()["counts"], Json::object());
}

TEST_F(Addresses, SetUpWarnsAndSkipsARefusedUpdateCheck) {
  FakeServer manifest([](const SeenRequest&) { return CannedReply{200, R"({"version":"9.0"})"}; });
  const std::string port = manifest.url().substr(manifest.url().rfind(':') + 1);
  auto env = isolated_env(home_.path());
  env["TEVRA_API_BASE_URL"] = "ftp://127.0.0.1";
  env["TEVRA_UPDATE_URL"] = "127.0.0.1:" + port + "/lumivane/cli-latest.json";
  // The reason's words depend only on the kind of fault, so a shorter value of the same kind
  // yields the same text as the configured one.
  const std::string warnings = "[경고] " + k_api_refused + reason("ftp://") + "\n[경고] " +
                               k_update_refused + reason("127.0.0.1:1") + "\n";

  const ProcessResult setup = run_lumivane({}, env, "k\ns\n");
  EXPECT_EQ(setup.exit_code, 0);
  EXPECT_EQ(setup.err, warnings);
  EXPECT_NE(setup.out.find("✅ 설정 완료!"), std::string::npos);
  // No version line appears, because the update check was skipped rather than pointed at another
  // address.
  EXPECT_EQ(setup.out.find("[버전]"), std::string::npos);
  EXPECT_EQ(log_of(home_.path()), warnings + "=== setup 시작 ===\nsetup 완료\n");

  // Update mode only writes the log.
  const ProcessResult update = run_lumivane({"--update"}, env);
  EXPECT_EQ(update.exit_code, 0);
  EXPECT_EQ(update.out, "");
  EXPECT_EQ(update.err, "");
  EXPECT_TRUE(log_of(home_.path()).ends_with(warnings)) << log_of(home_.path());
  // The manifest server never received a request.
  EXPECT_TRUE(manifest.requests().empty());
}

}  // namespace
}  // namespace tevra::test
