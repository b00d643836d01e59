// Argument readers. They enforce the presence and JSON type of required arguments; optional
// arguments of a wrong type quietly take their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_io.h"
#include "base/result.h"
#include "core/market.h"

namespace tevra::mcp {

// A tool's value, already written as compact JSON text.
struct JsonText {
  std::string text;
};

// A tool's outcome: its value, or the error text shown after "오류: ".
using ToolOutcome = Result<JsonText, std::string>;

// The string member, or "필수 문자열 인자 누락: " + key. An empty string is accepted.
Result<std::string, std::string> require_str(const Json& args, const char* key);
std::optional<std::string> optional_str(const Json& args, const char* key);
// J, NJ, UJ or U exactly; anything else is J.
Market market_arg(const Json& args);
// The string elements of the `symbols` array, or "필수 배열 인자 누락: symbols".
Result<std::vector<std::string>, std::string> symbols_arg(const Json& args);
// The recognised period, or "알 수 없는 차트 주기: " + the text as received.
Result<ChartPeriod, std::string> period_arg(std::string_view text);
// A non-negative integer narrowed to its low 32 bits; anything else is 100.
uint32_t count_arg(const Json& args);
// Absent or false: a real order; true: a dry run. Any other value, a string "true" or a 1
// included, is refused: guessing could send a real order that was meant as a dry run.
Result<bool, std::string> dry_run_arg(const Json& args);

}  // namespace tevra::mcp
