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
Result<Json, RpcError> call(const ServerState& state, const Json& params, ToolCalls tools) {
  if (params.is_null()) return unexpected(params_missing_error());
  const Json* name = find_member(params, "name");
  if (name == nullptr || !name->is_string()) return unexpected(tool_name_missing_error());
  if (tools == ToolCalls::Busy) return tool_error_result(tools_busy_text);
  static const Json no_arguments = Json::object();
  const Json* arguments = find_member(params, "arguments");
  const Json& args = arguments == nullptr ? no_arguments : *arguments;
  auto outcome = call_tool(*state.client, name->get_ref<const std::string&>(), args);
  return outcome ? tool_result(std::move(*outcome)) : tool_error_result(outcome.error());
}

Result<Json, RpcError> dispatch(const ServerState& state, const Request& request, ToolCalls tools) {
  const std::string& method = request.method;
  if (method == "initialize") return initialize_result();
  if (method == "notifications/initialized") return Json();
  if (method == "ping") return Json::object();
  if (method == "tools/call") return call(state, request.params, tools);
  return unexpected(RpcError{code_method_not_found, "알 수 없는 메서드: " + method});
}

// The tools/list result never changes for a setting, so it is written once per setting.
std::shared_ptr<const std::string> tools_list_text(bool enable_trading) {
  static const std::shared_ptr<const std::string> texts[] = {
      std::make_shared<const std::string>(to_compact(Json{{"tools", list_tools(false)}})),
      std::make_shared<const std::string>(to_compact(Json{{"tools", list_tools(true)}})),
  };
  return texts[enable_trading ? 1 : 0];
}

}  // namespace

std::optional<Response> handle_message(const ServerState& state, const Json& message,
                                       ToolCalls tools) {
  auto request = read_request(message);
  if (!request) {
    return error_response(Json(), RpcError{code_invalid_request, std::move(request).error()});
  }
  if (request->method == "tools/list") {
    if (request->is_notification()) return std::nullopt;
    Response response{std::move(request->id), {}, {}, tools_list_text(state.config.enable_trading)};
    return response;
  }
  auto outcome = dispatch(state, *request, tools);
  if (request->is_notification()) return std::nullopt;
  if (!outcome) return error_response(std::move(request->id), std::move(outcome).error());
  return success_response(std::move(request->id), std::move(*outcome));
}

}  // namespace tevra::mcp
