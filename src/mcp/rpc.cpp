/*
 * Reads JSON-RPC requests from parsed JSON and builds the server's error values. Responses are
 * written as text by hand in two member orders, one for stdio and one for HTTP. Results already
 * written as text are spliced in without being parsed again.
 */
#include "mcp/rpc.h"

namespace tevra::mcp {

namespace {

// `jsonrpc` may be absent, null or any string, and its content is not checked. `method` must be a
// string, while `id` and `params` are kept as given, whatever their type.
Result<Request, std::string> fields_to_request(const Json* jsonrpc, const Json* id,
                                               const Json* method, const Json* params) {
  if (jsonrpc != nullptr && !jsonrpc->is_null() && !jsonrpc->is_string()) {
    return unexpected(invalid_type_text(*jsonrpc, "a string"));
  }
  if (method == nullptr) return unexpected(std::string("missing field `method`"));
  if (!method->is_string()) return unexpected(invalid_type_text(*method, "a string"));
  Request request;
  if (id != nullptr) request.id = *id;
  request.method = method->get<std::string>();
  if (params != nullptr) request.params = *params;
  return request;
}

std::string error_text(const RpcError& error) {
  Json object = {{"code", error.code}, {"message", error.message}};
  return to_compact(object);
}

// Appends the result's text; a cached text is copied once, straight into place.
void append_result(std::string& text, const Response& response) {
  if (response.result_text) {
    // The extra byte leaves room for the closing brace that each writer adds next.
    text.reserve(text.size() + response.result_text->size() + 1);
    text += *response.result_text;
  } else {
    text += to_compact(response.result ? *response.result : Json());
  }
}

}  // namespace

Result<Request, std::string> read_request(const Json& value) {
  if (value.is_object()) {
    return fields_to_request(find_member(value, "jsonrpc"), find_member(value, "id"),
                             find_member(value, "method"), find_member(value, "params"));
  }
  if (value.is_array()) {
    // The positional form needs exactly four elements; a three-element array gives "invalid length
    // 3, expected struct Request with 4 elements".
    if (value.size() != 4) {
      return unexpected("invalid length " + std::to_string(value.size()) +
                        ", expected struct Request with 4 elements");
    }
    return fields_to_request(&value[0], &value[1], &value[2], &value[3]);
  }
  // Any other value, such as a string or a number, is no Request.
  return unexpected(invalid_type_text(value, "struct Request"));
}

RpcError parse_failed_error() { return {code_parse_error, "JSON 파싱 실패"}; }
RpcError params_missing_error() { return {code_invalid_params, "params 누락"}; }
RpcError tool_name_missing_error() { return {code_invalid_params, "tool name 누락"}; }
RpcError token_mismatch_error() { return {code_token, "로컬 인증 토큰 불일치"}; }
RpcError host_refused_error() { return {code_guard, "Host 헤더 거부(allowlist 위반)"}; }
RpcError origin_refused_error() { return {code_guard, "Origin 거부"}; }
RpcError batch_too_large_error(size_t elements, size_t limit) {
  // With 1001 elements and limit 1000 this reads "invalid length 1001, expected a batch of at most
  // 1000 requests".
  return {code_invalid_request, "invalid length " + std::to_string(elements) +
                                    ", expected a batch of at most " + std::to_string(limit) +
                                    " requests"};
}
RpcError batch_answer_full_error(size_t limit) {
  return {code_batch_answer_full, "배치 응답이 " + std::to_string(limit) +
                                      "바이트를 넘어 실행하지 않았습니다. 따로 보내 주세요"};
}
RpcError content_type_error() {
  return {code_content_type, "Content-Type은 application/json 이어야 합니다"};
}

RpcError unsupported_revision_error() {
  return {code_invalid_request,
          "Bad Request: Unsupported protocol version (supported versions: 2024-11-05, "
          "2025-03-26, 2025-06-18, 2025-11-25)"};
}

Response success_response(Json id, Json result) {
  return {std::move(id), std::move(result), {}, nullptr};
}

Response error_response(Json id, RpcError error) {
  return {std::move(id), {}, std::move(error), nullptr};
}

std::string stdio_text(const Response& response) {
  std::string text = R"({"jsonrpc":"2.0","id":)";
  text += to_compact(response.id);
  if (response.error) {
    text += R"(,"error":)";
    text += error_text(*response.error);
  } else {
    text += R"(,"result":)";
    append_result(text, response);
  }
  text += '}';
  return text;
}

std::string http_text(const Response& response) {
  std::string text = "{";
  // The error member comes first because "error" sorts before "id", and a success puts "result"
  // last for the same reason.
  if (response.error) {
    text += R"("error":)";
    text += error_text(*response.error);
    text += ',';
  }
  text += R"("id":)";
  text += to_compact(response.id);
  text += R"(,"jsonrpc":"2.0")";
  if (!response.error) {
    text += R"(,"result":)";
    append_result(text, response);
  }
  text += '}';
  return text;
}

}  // namespace tevra::mcp
