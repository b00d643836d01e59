#include "mcp/server.h"

#include "mcp/tools/catalogue.h"
#include "mcp/tools/result.h"

namespace tevra::mcp {

namespace {

Json initialize_result() {
  return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"protocolVersion", protocol_version},
          {"serverInfo", {{"name", server_name}, {"version", server_version}}}};
}

// The result of a tools/call, or the protocol error for unusable params.
Result<Json, RpcError> call(const ServerState& state, const Json& params) {
  if (params.is_null()) return unexpected(params_missing_error());
  const auto name = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name == params.end() || !name->is_string()) {
    return unexpected(tool_name_missing_error());
  }
  static const Json no_arguments = Json::object();
  const auto arguments = params.find("arguments");
  const Json& args = arguments == params.end() ? no_arguments : *arguments;
  auto outcome = call_tool(*state.client, name->get_ref<const std::string&>(), args);
  return outcome ? tool_result(*outcome) : tool_error_result(outcome.error());
}

Result<Json, RpcError> dispatch(const ServerState& state, const Request& request) {
  const std::string& method = request.method;
  if (method == "initialize") return initialize_result();
  if (method == "notifications/initialized") return Json();
  if (method == "ping") return Json::object();
  if (method == "tools/list") return Json{{"tools", list_tools(state.config.enable_trading)}};
  if (method == "tools/call") return call(state, request.params);
  return unexpected(RpcError{code_method_not_found, "알 수 없는 메서드: " + method});
}

}  // namespace

std::optional<Response> handle_message(const ServerState& state, const Json& message) {
  auto request = read_request(message);
  if (!request) {
    return error_response(Json(), RpcError{code_invalid_request, std::move(request).error()});
  }
  auto outcome = dispatch(state, *request);
  if (request->is_notification()) return std::nullopt;
  if (!outcome) return error_response(std::move(request->id), std::move(outcome).error());
  return success_response(std::move(request->id), std::move(*outcome));
}

}  // namespace tevra::mcp
