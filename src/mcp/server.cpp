/*
 * Turns one JSON-RPC message into its answer. start_message reads the request and answers at once
 * for initialize, notifications, ping, tools/list and unusable tools/call params. For a tools/call
 * that call_tool cannot finish at once, it returns a MessageJob to run later with a ToolCalls
 * value saying whether tools may run. Such calls are registered in state.calls under the session
 * and id, so that notifications/cancelled can reach them. handle_message starts a message and runs
 * its job, if any, at once.
 */
#include "mcp/server.h"

#include <array>

#include "mcp/tools/catalogue.h"
#include "mcp/tools/result.h"

namespace tevra::mcp {

namespace {

Json initialize_result(const Json& params) {
  return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"protocolVersion", revision_name(negotiate_revision(params))},
          {"serverInfo", {{"name", server_name}, {"version", server_version}}}};
}

// A failed outcome becomes a tool error result, which is still a JSON-RPC success. Structured
// content is added only from 2025-06-18.
Json outcome_result(ToolOutcome outcome, Revision revision) {
  if (!outcome) return tool_error_result(outcome.error());
  return tool_result(std::move(*outcome), has_structured_results(revision));
}

// A tools/call's result, the job that gives it, or the protocol error for unusable params.
using CallStart = std::variant<Json, ToolJob>;

// The repeats that leave a call's arguments in doubt, relative to them: of a member among or
// inside them, and ("") of "params" or "arguments" itself, whose earlier values were dropped.
DuplicateMembers repeated_arguments(const DuplicateMembers& duplicates) {
  constexpr std::string_view arguments = "/params/arguments";
  DuplicateMembers repeated = duplicates_below(duplicates, arguments);
  // Duplicates ["/params"] add one empty entry, standing for the arguments themselves.
  for (const auto& duplicate : duplicates) {
    if (duplicate == arguments || duplicate == "/params") repeated.emplace_back();
  }
  return repeated;
}

Result<CallStart, RpcError> start_call(const ServerState& state, const Json& params,
                                       const Origin& origin) {
  // Missing params and a missing or non-string name are protocol errors (-32602), not tool
  // results.
  if (params.is_null()) return unexpected(params_missing_error());
  const Json* name = find_member(params, "name");
  if (name == nullptr || !name->is_string()) return unexpected(tool_name_missing_error());
  // Absent arguments are passed as one shared empty object.
  static const Json no_arguments = Json::object();
  const Json* arguments = find_member(params, "arguments");
  ToolStart started = call_tool(*state.client, name->get_ref<const std::string&>(),
                                arguments == nullptr ? no_arguments : *arguments,
                                repeated_arguments(origin.duplicates));
  if (auto* job = std::get_if<ToolJob>(&started)) return CallStart(std::move(*job));
  return CallStart(outcome_result(std::get<ToolOutcome>(std::move(started)), origin.revision));
}

void cancel_request(const ServerState& state, const Json& params, const Origin& origin) {
  // Without a requestId the cancellation does nothing.
  if (const Json* id = find_member(params, "requestId")) state.calls->cancel(origin.session, *id);
}

Result<Json, RpcError> dispatch(const ServerState& state, const Request& request,
                                const Origin& origin) {
  const std::string& method = request.method;
  if (method == "initialize") return initialize_result(request.params);
  // Notifications give a null result, which respond discards when the message has no id.
  if (method == "notifications/initialized") return Json();
  if (method == "notifications/cancelled") {
    cancel_request(state, request.params, origin);
    return Json();
  }
  if (method == "ping") return Json::object();
  // Any other method is -32601, and it too is dropped when the message has no id.
  return unexpected(RpcError{code_method_not_found, "알 수 없는 메서드: " + method});
}

std::optional<Response> respond(Request& request, Result<Json, RpcError> outcome) {
  // A notification gets no response, even when handling it failed.
  if (request.is_notification()) return std::nullopt;
  if (!outcome) return error_response(std::move(request.id), std::move(outcome).error());
  return success_response(std::move(request.id), std::move(*outcome));
}

// The job of a tools/call that asks the brokerage: registered under its id until it has run, so
// that a cancellation can still stop its order.
MessageJob call_job(const ServerState& state, Request request, ToolJob job, const Origin& origin) {
  // The origin's withdrawn cancellation is used when set, otherwise a new one. The caller and the
  // registry share this one object.
  auto cancelled = origin.withdrawn ? origin.withdrawn : std::make_shared<Cancellation>();
  Caller caller{origin.arrived, origin.gone, cancelled};
  std::shared_ptr<CallRegistry::Entry> entry;
  // Only a request with an id can be cancelled by id, so a notification is not registered.
  if (!request.is_notification()) {
    entry = std::make_shared<CallRegistry::Entry>(
        state.calls->add(origin.session, request.id, std::move(cancelled)));
  }
  return [request = std::make_shared<Request>(std::move(request)), job = std::move(job),
          caller = std::move(caller), entry = std::move(entry),
          revision = origin.revision](ToolCalls tools) mutable {
    // When tools are Busy the job is not run, and the call answers with a tool error result
    // carrying tools_busy_text.
    Json result = tools == ToolCalls::Busy ? tool_error_result(tools_busy_text)
                                           : outcome_result(job(caller), revision);
    // The registry entry is released as soon as the job has returned, before the response is
    // built.
    entry.reset();
    return respond(*request, std::move(result));
  };
}

// The tools/list result never changes for a setting and a revision, so each is written once.
std::shared_ptr<const std::string> tools_list_text(bool enable_trading, Revision revision) {
  // Four revisions give eight texts: indexes 0 to 3 without trading and 4 to 7 with it. So trading
  // with R2025_06_18 is index 6.
  constexpr size_t k_revisions = static_cast<size_t>(newest_revision) + 1;
  // Built once, on first use, under the thread-safe initialization C++ gives function-local
  // statics.
  static const auto texts = [] {
    std::array<std::shared_ptr<const std::string>, 2 * k_revisions> written;
    for (size_t i = 0; i < written.size(); ++i) {
      written[i] = std::make_shared<const std::string>(to_compact(
          Json{{"tools", list_tools(i >= k_revisions, static_cast<Revision>(i % k_revisions))}}));
    }
    return written;
  }();
  return texts[(enable_trading ? k_revisions : 0) + static_cast<size_t>(revision)];
}

}  // namespace

MessageStart start_message(const ServerState& state, const Json& message, const Origin& origin) {
  auto request = read_request(message);
  if (!request) {
    // An unreadable message is answered with -32600 and a null id, whether or not it carried an
    // id.
    return error_response(Json(), RpcError{code_invalid_request, std::move(request).error()});
  }
  if (request->method == "tools/list") {
    if (request->is_notification()) return std::nullopt;
    // The cached text is shared through the pointer rather than copied into this response.
    Response response{std::move(request->id),
                      {},
                      {},
                      tools_list_text(state.config.enable_trading, origin.revision)};
    return response;
  }
  if (request->method != "tools/call") {
    return respond(*request, dispatch(state, *request, origin));
  }
  auto started = start_call(state, request->params, origin);
  if (!started) return respond(*request, unexpected(std::move(started).error()));
  if (auto* job = std::get_if<ToolJob>(&*started)) {
    return call_job(state, std::move(*request), std::move(*job), origin);
  }
  return respond(*request, std::get<Json>(std::move(*started)));
}

std::optional<Response> handle_message(const ServerState& state, const Json& message,
                                       ToolCalls tools, const Origin& origin) {
  MessageStart started = start_message(state, message, origin);
  if (auto* job = std::get_if<MessageJob>(&started)) return (*job)(tools);
  return std::get<std::optional<Response>>(std::move(started));
}

}  // namespace tevra::mcp
