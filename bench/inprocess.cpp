// In-process figures: chart normalisation, result shaping, dispatch, and what lumivane adds to a
// brokerage round trip.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/broker_client.h"
#include "core/normalize.h"
#include "mcp/server.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/result.h"

namespace tevra {
namespace {

// 20 pages of 100 rows, numbers as text with thousands separators, as the brokerage sends them.
std::vector<Json> chart_pages() {
  std::vector<Json> pages;
  for (int page = 0; page < 20; ++page) {
    Json rows = Json::array();
    for (int i = 0; i < 100; ++i) {
      const int n = page * 100 + i;
      rows.push_back({{"Date", "2026" + std::to_string(1000 + n % 300)},
                      {"Oprc", "70," + std::to_string(100 + n % 900)},
                      {"Hprc", "71," + std::to_string(100 + n % 900)},
                      {"Lprc", "69," + std::to_string(100 + n % 900)},
                      {"Prpr", "70," + std::to_string(500 + n % 400)},
                      {"Vol", "1,234," + std::to_string(100 + n % 900)},
                      {"TrPbmn", "86,419," + std::to_string(100 + n % 900) + ",000"}});
    }
    pages.push_back(std::move(rows));
  }
  return pages;
}

// What chart_bars and get_chart do with the pages as they arrive: normalise each page and let it
// go, then shape the result and write it as the tool's text.
void BM_Chart2000NormaliseAndSerialise(benchmark::State& state) {
  const auto pages = chart_pages();
  for (auto _ : state) {
    state.PauseTiming();  // the pages arrive parsed; copying them here is the benchmark's own cost
    auto arrived = pages;
    state.ResumeTiming();
    std::vector<ChartRow> bars;
    for (auto& page : arrived) {
      const Json out = std::move(page);
      append_chart_page(bars, out, 2000);
    }
    JsonWriter out;
    out.begin_object();
    write_json(out.key("candles"), bars);
    out.key("period").value("day");
    out.key("symbol").value("005930");
    out.end_object();
    const Json result = mcp::tool_result(mcp::JsonText{out.take()});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Chart2000NormaliseAndSerialise)->Unit(benchmark::kMillisecond);

void BM_ToolResult900KB(benchmark::State& state) {
  Json value = Json::array();
  for (int i = 0; i < 9000; ++i) value.push_back(std::string(96, 'a' + i % 26));
  for (auto _ : state) benchmark::DoNotOptimize(mcp::tool_result(value));
}
BENCHMARK(BM_ToolResult900KB)->Unit(benchmark::kMicrosecond);

// A client on `url` that sends no orders, so keeps no journal.
BrokerConfig reads_only(std::string url) {
  BrokerConfig config;
  config.address.url = std::move(url);
  return config;
}

mcp::ServerState offline_state() {
  return {std::make_shared<BrokerClient>(reads_only("http://127.0.0.1:1"), OrderJournal::none(),
                                         std::make_unique<HttpClient>(),
                                         known_credentials(Credentials{})),
          mcp::ServerConfig{}};
}

void BM_HandleMessageToolsList(benchmark::State& state) {
  const auto server = offline_state();
  const Json request = Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  for (auto _ : state) {
    benchmark::DoNotOptimize(mcp::stdio_text(*mcp::handle_message(server, request)));
  }
}
BENCHMARK(BM_HandleMessageToolsList)->Unit(benchmark::kMicrosecond);

// Against the sandbox brokerage named by SANDBOX_URL: the bare round trip of a price request,
// and the same quote through get_quote. Their difference is lumivane's own cost per tool call.
const char* sandbox_url() { return std::getenv("SANDBOX_URL"); }

void BM_SandboxPriceRoundTrip(benchmark::State& state) {
  if (!sandbox_url()) return state.SkipWithError("SANDBOX_URL is not set");
  HttpClient http;
  HttpRequest token_request;
  token_request.url = std::string(sandbox_url()) + "/oauth2/token";
  token_request.body = "grant_type=client_credentials&appkey=k&appsecretkey=s&scope=oob";
  const std::string token = Json::parse(http.send(token_request)->body)["access_token"];
  HttpRequest request;
  request.url = std::string(sandbox_url()) + std::string(endpoints::current_price.path());
  request.headers = {{"content-type", "application/json; charset=utf-8"},
                     {"authorization", "Bearer " + token},
                     {"cont_yn", "N"}};
  request.body = R"({"In":{"InputCondMrktDivCode":"J","InputIscd1":"005930"}})";
  for (auto _ : state) benchmark::DoNotOptimize(http.send(request));
}
BENCHMARK(BM_SandboxPriceRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetQuoteThroughLumivane(benchmark::State& state) {
  if (!sandbox_url()) return state.SkipWithError("SANDBOX_URL is not set");
  // Twelve seconds pass between clock readings, so the price bucket never runs dry.
  auto now = std::make_shared<Instant>();
  BrokerClient client(reads_only(sandbox_url()), OrderJournal::none(),
                      std::make_unique<HttpClient>(), known_credentials({"k", "s"}),
                      [now] { return *now += std::chrono::seconds(12); });
  const Json args = {{"symbol", "005930"}};
  for (auto _ : state) {
    auto outcome = mcp::run_tool(client, "get_quote", args, {});
    if (!outcome) return state.SkipWithError(outcome.error().c_str());
    benchmark::DoNotOptimize(mcp::tool_result(*outcome));
  }
}
BENCHMARK(BM_GetQuoteThroughLumivane)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tevra

BENCHMARK_MAIN();
