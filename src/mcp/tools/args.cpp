/*
 * Reads typed tool arguments out of a call's argument object through find_member. Required ones
 * give an error text when absent or of the wrong JSON type, and optional ones fall back to a
 * default.
 */
#include "mcp/tools/args.h"

namespace tevra::mcp {

namespace {

// The same default that get_chart's count description states; keep the two in step.
constexpr uint32_t k_default_count = 100;

}  // namespace

Result<std::string, std::string> require_str(const Json& args, const char* key) {
  const Json* value = find_member(args, key);
  // A present member of the wrong type, such as the number 5930, reads as missing.
  if (value == nullptr || !value->is_string()) {
    return unexpected("필수 문자열 인자 누락: " + std::string(key));
  }
  return value->get<std::string>();
}

std::optional<std::string> optional_str(const Json& args, const char* key) {
  const Json* value = find_member(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

Market market_arg(const Json& args) {
  const Json* value = find_member(args, "market");
  if (value == nullptr || !value->is_string()) return Market::J;
  auto market = parse_market(value->get_ref<const std::string&>());
  return market ? *market : Market::J;
}

Result<std::vector<std::string>, std::string> symbols_arg(const Json& args) {
  const Json* value = find_member(args, "symbols");
  if (value == nullptr || !value->is_array()) {
    return unexpected(std::string("필수 배열 인자 누락: symbols"));
  }
  std::vector<std::string> symbols;
  for (const auto& element : *value) {
    // Non-string elements are skipped, so [1, "005930"] gives ["005930"]; an empty array is
    // accepted as no symbols.
    if (element.is_string()) symbols.push_back(element.get<std::string>());
  }
  return symbols;
}

Result<ChartPeriod, std::string> period_arg(std::string_view text) {
  if (auto period = parse_chart_period(text)) return *period;
  return unexpected("알 수 없는 차트 주기: " + std::string(text));
}

uint32_t count_arg(const Json& args) {
  const Json* value = find_member(args, "count");
  if (value == nullptr || !value->is_number_integer()) return k_default_count;
  // The reader keeps a signed integer only for text with a minus sign, so a signed zero was
  // written "-0": negative like every other count with a minus sign.
  if (!value->is_number_unsigned() && value->get<int64_t>() <= 0) return k_default_count;
  // An unsigned 0 reaches here and is returned as 0, and 4294967397 narrows to 101.
  return static_cast<uint32_t>(value->get<uint64_t>());
}

Result<bool, std::string> dry_run_arg(const Json& args) {
  const Json* value = find_member(args, "dry_run");
  // A JSON null counts as present, so it is refused below rather than read as false.
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    return unexpected(
        "dry_run 인자는 true 또는 false여야 함(받은 값의 형식: " + json_type_name(*value) + ")");
  }
  return value->get<bool>();
}

}  // namespace tevra::mcp
