// JSON-RPC 2.0 messages and the registry of every error code the server answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_io.h"
#include "base/result.h"

namespace tevra::mcp {

struct Request {
  Json id;  // null when absent: the request is then a notification
  std::string method;
  Json params;  // null when absent
  bool is_notification() const { return id.is_null(); }
};

// Reads an object, or the positional form [jsonrpc, id, method, params]. The error is the reader's
// description of why the value is no Request.
Result<Request, std::string> read_request(const Json& value);

struct RpcError {
  int64_t code;
  std::string message;
};

// The registry. Codes whose message depends on the request are built where they are raised.
inline constexpr int64_t code_parse_error = -32700;
inline constexpr int64_t code_invalid_request = -32600;
inline constexpr int64_t code_method_not_found = -32601;
inline constexpr int64_t code_invalid_params = -32602;
inline constexpr int64_t code_token = -32001;
inline constexpr int64_t code_guard = -32002;
inline constexpr int64_t code_content_type = -32003;
inline constexpr int64_t code_batch_answer_full = -32004;

RpcError parse_failed_error();
RpcError params_missing_error();
RpcError tool_name_missing_error();
RpcError token_mismatch_error();
RpcError host_refused_error();
RpcError origin_refused_error();
RpcError content_type_error();
// An MCP-Protocol-Version header that names no revision this server speaks.
RpcError unsupported_revision_error();
// A -32600 in the reader's words, for an HTTP batch longer than `limit`.
RpcError batch_too_large_error(size_t elements, size_t limit);
// For an element of an HTTP batch that was not run because the batch's answer had already
// passed `limit` bytes.
RpcError batch_answer_full_error(size_t limit);

struct Response {
  Json id;
  std::optional<Json> result;  // exactly one of result and error is set
  std::optional<RpcError> error;
  // A result already written as compact JSON text (an answer that never changes), written
  // instead of `result` when set.
  std::shared_ptr<const std::string> result_text;
};

Response success_response(Json id, Json result);
Response error_response(Json id, RpcError error);

// The stdio form: members in declared order (jsonrpc, id, then result or error), compact.
std::string stdio_text(const Response& response);

// The HTTP form, an object like all others: members in ascending byte order (error, id,
// jsonrpc, result).
std::string http_text(const Response& response);

}  // namespace tevra::mcp
