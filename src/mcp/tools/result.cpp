/*
 * Builds the MCP tool-call result: a content array holding a single text item, plus isError and,
 * when asked, structuredContent. A text longer than max_result_text_bytes is replaced by an error
 * message that gives its size.
 */
#include "mcp/tools/result.h"

#include <string>

namespace tevra::mcp {

namespace {

Json text_result(std::string text, bool is_error) {
  Json item = Json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  Json content = Json::array();
  content.push_back(std::move(item));  // an initializer list would copy the text
  Json result = Json::object();
  result["content"] = std::move(content);
  result["isError"] = is_error;
  return result;
}

}  // namespace

// This overload never asks for structuredContent.
Json tool_result(const Json& value) { return tool_result(JsonText{to_compact(value)}); }

// For example, a 950000-byte text is over 900000, so the result is only the error message naming
// 950000 bytes, with isError true.
Json tool_result(JsonText value, bool structured) {
  std::string& text = value.text;
  if (text.size() <= max_result_text_bytes) {
    Json structured_content;
    // Only a text that begins with '{' is parsed, so arrays and scalars never become
    // structuredContent; if parsing fails, the member is simply left out.
    if (structured && text.starts_with('{')) {
      if (auto parsed = parse_json(text)) structured_content = std::move(*parsed);
    }
    Json result = text_result(std::move(text), false);
    if (!structured_content.is_null()) {
      result["structuredContent"] = std::move(structured_content);
    }
    return result;
  }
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
