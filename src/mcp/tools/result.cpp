#include "mcp/tools/result.h"

#include <string>

namespace tevra::mcp {

namespace {

Json text_result(std::string text, bool is_error) {
  Json item = Json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  Json result = Json::object();
  result["content"] = Json::array({std::move(item)});
  result["isError"] = is_error;
  return result;
}

}  // namespace

Json tool_result(const Json& value) {
  std::string text = to_compact(value);
  if (text.size() <= max_result_text_bytes) return text_result(std::move(text), false);
  return text_result(
      "결과가 너무 큽니다(" + std::to_string(text.size()) +
          " bytes, 클라이언트 한도 ≈1MB). count를 줄이거나(예: 100) 기간(start/end)을 "
          "좁혀 다시 요청하세요.",
      true);
}

Json tool_error_result(std::string_view error_text) {
  return text_result("오류: " + std::string(error_text), true);
}

}  // namespace tevra::mcp
