#include "mcp/tools/catalogue.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mcp/tools/output_schema.h"

namespace tevra::mcp {

namespace {

struct ArgSchema {
  std::string_view name;
  std::string_view type;
  std::string_view description = {};               // empty: no description member
  std::span<const std::string_view> choices = {};  // the enum member, when not empty
  std::optional<int> minimum = {};
  std::optional<int> maximum = {};
  bool string_items = false;  // items {"type":"string"}, for the one array argument
};

// What a call does to the account, as hosts are told through the annotations: a read, an order
// that changes it, or a cancel, which changes it but does no more when sent twice.
enum class Effect { Read, Order, Cancel };

struct ToolSpec {
  std::string_view name;
  std::string_view title;
  std::string_view description;  // for order tools, the prefix before the trading suffix
  Effect effect;
  std::span<const ArgSchema> args;
  std::span<const std::string_view> required;
  ToolHandler handler;
  Json (*output_schema)() = nullptr;  // for tools whose results have a fixed shape
};

constexpr std::string_view k_markets[] = {"J", "NJ", "UJ", "U"};
constexpr std::string_view k_periods[] = {"tick", "min", "day", "week", "month"};
constexpr std::string_view k_sides[] = {"buy", "sell"};

constexpr ArgSchema k_search_args[] = {{"query", "string", "검색어(종목명 일부 등)"}};
constexpr ArgSchema k_quote_args[] = {
    {"symbol", "string", "종목코드 6자리 (예: 005930)"},
    {"market", "string", "시장구분(기본 J=KRX)", k_markets},
};
constexpr ArgSchema k_multi_quote_args[] = {
    {.name = "symbols", .type = "array", .description = "종목코드 배열(≤50)", .string_items = true},
    {"market", "string", {}, k_markets},
};
constexpr ArgSchema k_orderbook_args[] = {
    {"symbol", "string"},
    {"market", "string", {}, k_markets},
};
constexpr ArgSchema k_chart_args[] = {
    {"symbol", "string", "종목코드 6자리"},
    {"period", "string", "차트 주기", k_periods},
    {"count", "integer", "조회 건수(기본 100)", {}, 1, 2000},
    {"market", "string", {}, k_markets},
    {"start", "string", "시작일 YYYYMMDD(일/주/월)"},
    {"end", "string", "종료일 YYYYMMDD(일/주/월)"},
};
constexpr ArgSchema k_account_args[] = {{"account", "string", "계좌번호"}};
constexpr ArgSchema k_place_args[] = {
    {"account", "string"},
    {"symbol", "string"},
    {"side", "string", {}, k_sides},
    {"quantity", "integer", {}, {}, 1},
    {"price", "number", "지정가(0 또는 생략=시장가)"},
    {"dry_run", "boolean", "true면 실제 전송 없이 시뮬레이션"},
};
constexpr ArgSchema k_revise_args[] = {
    {"account", "string"}, {"order_no", "string"}, {"quantity", "integer"},
    {"price", "number"},   {"dry_run", "boolean"},
};
constexpr ArgSchema k_cancel_args[] = {
    {"account", "string"},
    {"order_no", "string"},
    {"quantity", "integer"},
    {"dry_run", "boolean"},
};

constexpr std::string_view k_query[] = {"query"};
constexpr std::string_view k_symbol[] = {"symbol"};
constexpr std::string_view k_symbols[] = {"symbols"};
constexpr std::string_view k_symbol_period[] = {"symbol", "period"};
constexpr std::string_view k_account[] = {"account"};
// What the schema asks of the assistant is more than the handlers check: place_order's quantity is
// required here, yet its handler checks only the three identifying strings and passes the whole
// argument value on, so a missing or odd quantity is judged by the brokerage (and by the order
// caps, when set), never silently filled in. The schema is what hosts show and validate against.
constexpr std::string_view k_place_required[] = {"account", "symbol", "side", "quantity"};
constexpr std::string_view k_order_no_required[] = {"account", "order_no"};

// Catalogue order: the quote group, the chart group, the account group, the trading group.
constexpr ToolSpec k_tools[] = {
    {"search_symbols", "종목 검색", "종목명/키워드로 국내주식 종목을 검색한다(JCODES).",
     Effect::Read, k_search_args, k_query, &search_symbols, &search_output_schema},
    {"get_quote", "현재가 조회", "국내주식 현재가/등락/거래량 등 시세를 조회한다.", Effect::Read,
     k_quote_args, k_symbol, &get_quote, &quote_output_schema},
    {"get_multi_quote", "여러 종목 현재가 조회",
     "여러 종목(최대 50)의 현재가를 한 번에 조회한다(MULTIPRICE).", Effect::Read,
     k_multi_quote_args, k_symbols, &get_multi_quote, &multi_quote_output_schema},
    {"get_orderbook", "호가 조회", "국내주식 호가(매수/매도 잔량)를 조회한다.", Effect::Read,
     k_orderbook_args, k_symbol, &get_orderbook, &orderbook_output_schema},
    {"get_chart", "차트 조회",
     "국내주식 차트(틱/분/일/주/월) 봉 데이터를 조회한다. 일·주·월은 기간(start/end) 지정 가능.",
     Effect::Read, k_chart_args, k_symbol_period, &get_chart, &chart_output_schema},
    {"get_balance", "잔고 조회", "계좌 주식 잔고를 조회한다(계좌번호 필요).", Effect::Read,
     k_account_args, k_account, &get_balance},
    {"get_deposit", "예수금 조회", "계좌 예수금(주문가능금액)을 조회한다.", Effect::Read,
     k_account_args, k_account, &get_deposit},
    {"place_order", "현금 주문", "국내주식 현금 주문(매수/매도). ", Effect::Order, k_place_args,
     k_place_required, &place_order},
    {"revise_order", "주문 정정", "미체결 주문 정정. ", Effect::Order, k_revise_args,
     k_order_no_required, &revise_order},
    {"cancel_order", "주문 취소", "미체결 주문 취소. ", Effect::Cancel, k_cancel_args,
     k_order_no_required, &cancel_order},
};

constexpr std::string_view k_trading_off_suffix =
    "현재 비활성(TEVRA_ENABLE_TRADING=false). dry_run=true만 동작, 실주문은 차단.";
constexpr std::string_view k_trading_on_suffix =
    "⚠️ 주문 활성화됨(실체결 가능). dry_run=true로 먼저 검증 권장.";

// An order tool takes only the members its schema lists: a member it passed over would travel to
// the brokerage unread, and one whose name was repeated would send a value the caller may not
// have meant.
bool takes_only_listed_arguments(const ToolSpec& tool) { return tool.effect != Effect::Read; }

// Names as JSON strings, so that a blank or a control character in one shows.
std::string quoted_names(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += to_compact(Json(name));
  }
  return text;
}

std::string listed_arguments(const ToolSpec& tool) {
  std::string text;
  for (const auto& arg : tool.args) {
    if (!text.empty()) text += ", ";
    text += arg.name;
  }
  return text;
}

// Why an order tool refuses its arguments before its handler sees them: repeated member names,
// then members its schema does not list. Nothing when they are neither.
std::optional<std::string> argument_refusal(const ToolSpec& tool, const Json& args,
                                            const DuplicateMembers& repeated) {
  const std::string taken =
      " " + std::string(tool.name) + " 도구가 받는 인자: " + listed_arguments(tool);
  if (!repeated.empty()) {
    std::vector<std::string> names;
    for (const auto& pointer : repeated) {
      std::string name = pointer.empty() ? "arguments" : pointer.substr(1);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return "같은 이름의 인자가 두 번 이상 있어(" + quoted_names(names) +
           ") 어느 값인지 정할 수 없으므로 주문을 보내지 않았습니다. 인자마다 한 번만 보내세요." +
           taken;
  }
  if (!args.is_object()) return std::nullopt;
  std::vector<std::string> unknown;
  for (auto member = args.cbegin(); member != args.cend(); ++member) {
    const auto listed = [&](const ArgSchema& arg) { return arg.name == member.key(); };
    if (std::none_of(tool.args.begin(), tool.args.end(), listed)) unknown.push_back(member.key());
  }
  if (unknown.empty()) return std::nullopt;
  return "알 수 없는 인자(" + quoted_names(unknown) + ")가 있어 주문을 보내지 않았습니다." + taken;
}

Json strings(std::span<const std::string_view> items) {
  Json array = Json::array();
  for (const auto item : items) array.push_back(item);
  return array;
}

Json arg_schema(const ArgSchema& arg) {
  Json schema = {{"type", arg.type}};
  if (!arg.description.empty()) schema["description"] = arg.description;
  if (!arg.choices.empty()) schema["enum"] = strings(arg.choices);
  if (arg.minimum) schema["minimum"] = *arg.minimum;
  if (arg.maximum) schema["maximum"] = *arg.maximum;
  if (arg.string_items) schema["items"] = {{"type", "string"}};
  return schema;
}

Json annotations(const ToolSpec& tool) {
  const bool read = tool.effect == Effect::Read;
  // Every tool talks to the brokerage, a world outside the host's.
  return {{"destructiveHint", !read},
          {"idempotentHint", tool.effect != Effect::Order},
          {"openWorldHint", true},
          {"readOnlyHint", read},
          {"title", tool.title}};
}

Json descriptor(const ToolSpec& tool, bool enable_trading, Revision revision) {
  Json properties = Json::object();
  for (const auto& arg : tool.args) properties[std::string(arg.name)] = arg_schema(arg);
  std::string description(tool.description);
  if (tool.effect != Effect::Read) {
    description += enable_trading ? k_trading_on_suffix : k_trading_off_suffix;
  }
  Json descriptor = {{"name", tool.name},
                     {"description", std::move(description)},
                     {"inputSchema",
                      {{"type", "object"},
                       {"properties", std::move(properties)},
                       {"required", strings(tool.required)}}}};
  if (takes_only_listed_arguments(tool) && has_closed_order_schemas(revision)) {
    descriptor["inputSchema"]["additionalProperties"] = false;
  }
  if (has_annotations(revision)) descriptor["annotations"] = annotations(tool);
  if (has_structured_results(revision)) {
    descriptor["title"] = tool.title;
    if (tool.output_schema != nullptr) descriptor["outputSchema"] = tool.output_schema();
  }
  return descriptor;
}

}  // namespace

Json list_tools(bool enable_trading, Revision revision) {
  Json tools = Json::array();
  for (const auto& tool : k_tools) tools.push_back(descriptor(tool, enable_trading, revision));
  return tools;
}

bool sends_orders(std::string_view name) {
  return std::any_of(std::begin(k_tools), std::end(k_tools), [name](const ToolSpec& tool) {
    return tool.name == name && tool.effect != Effect::Read;
  });
}

ToolStart call_tool(BrokerClient& client, std::string_view name, const Json& args,
                    const DuplicateMembers& repeated) {
  for (const auto& tool : k_tools) {
    if (tool.name != name) continue;
    if (takes_only_listed_arguments(tool)) {
      if (auto refusal = argument_refusal(tool, args, repeated)) {
        return ToolOutcome(unexpected(std::move(*refusal)));
      }
    }
    return tool.handler(client, args);
  }
  return ToolOutcome(unexpected("알 수 없는 도구: " + std::string(name)));
}

ToolOutcome run_tool(BrokerClient& client, std::string_view name, const Json& args,
                     const DuplicateMembers& repeated, const Caller& caller) {
  ToolStart started = call_tool(client, name, args, repeated);
  if (auto* job = std::get_if<ToolJob>(&started)) return (*job)(caller);
  return std::get<ToolOutcome>(std::move(started));
}

}  // namespace tevra::mcp
