/*
 * Guards and answers MCP requests that arrive over HTTP. A POST goes through admit_mcp_post, which
 * checks Content-Type, then check_request_guard, then the revision header. Then read_mcp_body
 * parses the body, and start_mcp_message starts each message through start_message. It answers at
 * once or hands back a job to run once tool calls may proceed, and answer_mcp_message does both
 * steps in one go. Replies carry the session id from session_id_for, which reuses the client's own
 * id or draws a fresh one from a per-thread random pool. GET is guarded and then refused with 405,
 * and the health route is not guarded.
 */
#include "mcp/http_transport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "base/hex.h"
#include "base/text.h"
#include "mcp/http/limits.h"
#include "mcp/tools/catalogue.h"
#include "platform/platform.h"

namespace tevra::mcp {

namespace {

// A header whose value fails is_visible_ascii is treated as absent, so every check using this sees
// either a visible value or nothing.
std::optional<std::string_view> visible_header(const HeaderLookup& headers, std::string_view name) {
  const auto value = headers(name);
  if (value && !is_visible_ascii(*value)) return std::nullopt;
  return value;
}

// Strips the port from a Host value: "localhost:8080" gives "localhost" and "[::1]:8080" gives
// "::1". A bracket that is never closed keeps the rest, so "[::1" also gives "::1".
std::string_view host_name(std::string_view host) {
  if (host.starts_with('[')) {
    host.remove_prefix(1);
    return host.substr(0, host.find(']'));
  }
  return host.substr(0, host.find(':'));
}

// Every byte pair is XORed into one accumulator with no early exit, so for equal lengths the time
// depends on the length alone.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

HttpReply json_reply(int status, std::string body, std::string session_id) {
  return {status, std::string(json_type), std::move(body), std::move(session_id)};
}

HttpReply error_reply(int status, RpcError error, std::string session_id) {
  return json_reply(status, http_text(error_response(Json(), std::move(error))),
                    std::move(session_id));
}

// Host and Origin refusals are 403 with code_guard messages. A token refusal falls out of the
// switch to 401.
HttpReply refusal(GuardRejection rejection, std::string session_id) {
  switch (rejection) {
    case GuardRejection::Host:
      return error_reply(403, host_refused_error(), std::move(session_id));
    case GuardRejection::Origin:
      return error_reply(403, origin_refused_error(), std::move(session_id));
    case GuardRejection::Token:
      break;
  }
  return error_reply(401, token_mismatch_error(), std::move(session_id));
}

// Bytes of the operating system's random source, fetched many at a time: one system call per
// answer would cost a third of what the server spends on a short request. Each byte is used once.
void session_random(std::span<uint8_t> out) {
  // Each thread keeps its own pool, so no lock is taken. `used` starts at the full size so that
  // the first call refills.
  thread_local std::array<uint8_t, 4096> pool;
  thread_local size_t used = pool.size();
  // Refills when fewer unused bytes remain than are asked for, discarding the rest. With 4090
  // used, a request for 16 refills and takes bytes 0 to 15.
  if (pool.size() - used < out.size()) {
    platform::random_bytes(pool);
    used = 0;
  }
  std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(used), out.size(), out.begin());
  // Zeroes the handed-out bytes so that they do not stay in the pool once used.
  std::fill_n(pool.begin() + static_cast<std::ptrdiff_t>(used), out.size(), uint8_t{0});
  used += out.size();
}

}  // namespace

bool shows_token(const HeaderLookup& headers, const ServerConfig& config) {
  if (!config.token) return false;
  const auto authorization = visible_header(headers, "Authorization");
  // The scheme must match exactly, with one space: "Bearer abc" compares "abc" with the token,
  // while "bearer abc" fails.
  constexpr std::string_view scheme = "Bearer ";
  return authorization && authorization->starts_with(scheme) &&
         constant_time_equal(std::string_view(*authorization).substr(scheme.size()), *config.token);
}

// The checks run Host, then Origin, then token, and the first failure is the one reported.
std::optional<GuardRejection> check_request_guard(const HeaderLookup& headers,
                                                  const ServerConfig& config) {
  const auto host = visible_header(headers, "Host");
  if (!host || !contains(config.allowed_hosts, host_name(*host))) return GuardRejection::Host;

  // A request without an Origin skips this check. With no allowed origins configured, any Origin
  // passes only when a token is configured, since the token check below still applies then.
  if (const auto origin = visible_header(headers, "Origin")) {
    const bool allowed = config.allowed_origins.empty() ? config.token.has_value()
                                                        : contains(config.allowed_origins, *origin);
    if (!allowed) return GuardRejection::Origin;
  }

  if (config.token && !shows_token(headers, config)) return GuardRejection::Token;
  return std::nullopt;
}

std::string new_session_id() {
  std::array<uint8_t, 16> bytes;
  session_random(bytes);
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string id;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 16 bytes into groups of 4, 2, 2, 2 and 6.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    append_hex(id, bytes[i]);
  }
  return id;
}

std::string session_id_for(const HeaderLookup& headers) {
  const auto own = visible_header(headers, session_header);
  // An empty or non-visible header falls through to a fresh id.
  if (own && !own->empty()) return std::string(*own);
  return new_session_id();
}

PostAdmission admit_mcp_post(const ServerConfig& config, const HeaderLookup& headers) {
  // The session id is chosen first, so every refusal below carries it too.
  PostAdmission admission{session_id_for(headers), std::nullopt};
  // Case-insensitive substring match, so "Application/JSON; charset=utf-8" passes. A request
  // without Content-Type is not refused here.
  if (const auto type = visible_header(headers, "Content-Type");
      type && ascii_lower(*type).find(json_type) == std::string::npos) {
    admission.refusal = error_reply(415, content_type_error(), admission.session_id);
  } else if (const auto rejection = check_request_guard(headers, config)) {
    admission.refusal = refusal(*rejection, admission.session_id);
  } else if (const auto named = headers("MCP-Protocol-Version")) {
    // A revision that differs from the one negotiated is taken as sent: clients get that wrong.
    if (const auto revision = parse_revision(*named)) {
      admission.revision = *revision;
    } else {
      // The header is read raw, not through visible_header, and must name a revision exactly; a
      // value with a trailing space is refused with 400. Without the header the default oldest
      // revision stays.
      admission.refusal = error_reply(400, unsupported_revision_error(), admission.session_id);
    }
  }
  return admission;
}

Result<ParsedJson, HttpReply> read_mcp_body(std::string_view body, const std::string& session_id) {
  auto message = parse_json_noting_duplicates(body);
  // Both failures answer with HTTP 200 and a JSON-RPC error whose id is null.
  if (!message) return unexpected(error_reply(200, parse_failed_error(), session_id));
  // A batch of 1001 elements against a limit of 1000 is refused whole. A single object is never
  // refused here.
  if (const Json& value = message->value; value.is_array() && value.size() > max_batch_elements) {
    return unexpected(
        error_reply(200, batch_too_large_error(value.size(), max_batch_elements), session_id));
  }
  return std::move(*message);
}

bool calls_tool(const Json& message) {
  const auto is_call = [](const Json& value) {
    const auto request = read_request(value);
    return request && request->method == "tools/call";
  };
  if (!message.is_array()) return is_call(message);
  // An empty batch calls no tool.
  return std::any_of(message.begin(), message.end(), is_call);
}

ReplyStart start_mcp_message(const ServerState& state, const Json& message, Origin origin) {
  const bool batch = message.is_array();
  std::vector<MessageStart> starts;
  // The id of each element that waits for the brokerage, so that one past the batch's answer cap
  // is told it was not run; nothing for a notification.
  std::vector<std::optional<Json>> waiting_ids;
  // Whether each element's job, once run, has sent or tried to send an order.
  std::vector<bool> orders;
  // Starts one element and records, parallel to starts, the id to answer if it is cut off and
  // whether it names an order tool. Elements answered at once keep no id and false.
  const auto start = [&](const Json& element, const Origin& element_origin) {
    starts.push_back(start_message(state, element, element_origin));
    std::optional<Json> id;
    bool order = false;
    if (std::holds_alternative<MessageJob>(starts.back())) {
      if (auto request = read_request(element)) {
        const Json* name = find_member(request->params, "name");
        order = name != nullptr && name->is_string() &&
                sends_orders(name->get_ref<const std::string&>());
        if (!request->is_notification()) id = std::move(request->id);
      }
    }
    waiting_ids.push_back(std::move(id));
    orders.push_back(order);
  };
  // All elements start before the reply closure below is built, which moves the session out of
  // origin. start_message still reads origin.session for cancellation and call registration.
  if (batch) {
    starts.reserve(message.size());
    // Each element is judged by the repeats inside it, not by those of its neighbours.
    Origin element_origin = origin;
    // Cleared once, so that when the body had no duplicates the elements get none without calling
    // duplicates_below.
    element_origin.duplicates.clear();
    for (size_t i = 0; i < message.size(); ++i) {
      if (!origin.duplicates.empty()) {
        // Element 2 of the batch is given only the duplicates under "/2".
        element_origin.duplicates = duplicates_below(origin.duplicates, "/" + std::to_string(i));
      }
      start(message[i], element_origin);
    }
  } else {
    start(message, origin);
  }
  // Every answer in order, the jobs' run with `tools`.
  auto reply = [batch, session = std::move(origin.session), ids = std::move(waiting_ids),
                orders = std::move(orders)](std::vector<MessageStart>& started, ToolCalls tools) {
    std::string answers;
    bool carries_order = false;
    for (size_t i = 0; i < started.size(); ++i) {
      auto* job = std::get_if<MessageJob>(&started[i]);
      std::optional<Response> response;
      // The cap is compared with what was written before this element, so the element that crosses
      // it is still answered whole; only the ones after it are cut.
      if (answers.size() <= max_batch_answer_bytes) {
        response = job ? (*job)(tools) : std::get<std::optional<Response>>(std::move(started[i]));
        // Set only when an order tool's job actually ran, not when tools was Busy.
        carries_order = carries_order || (job && orders[i] && tools == ToolCalls::Run);
      } else if (job ? ids[i].has_value() : false) {
        response = error_response(*ids[i], batch_answer_full_error(max_batch_answer_bytes));
      } else if (!job) {
        // Past the cap a request is not answered as run; what is no request is answered as always.
        response = std::get<std::optional<Response>>(std::move(started[i]));
        // A ready answer with a non-null id is replaced by -32004 under the same id. One with a
        // null id, such as an unreadable element's error, is kept.
        if (response && !response->id.is_null()) {
          response = error_response(std::move(response->id),
                                    batch_answer_full_error(max_batch_answer_bytes));
        }
      }
      if (!response) continue;
      // Only a batch is bracketed: the first answer opens with '[' and the others follow a ','.
      if (batch) answers += answers.empty() ? '[' : ',';
      answers += http_text(*response);
    }
    // Kept when nothing is answered, as for a lone notification: 202 with no body and no content
    // type.
    HttpReply reply{202, "", "", session};
    if (!answers.empty()) {
      if (batch) answers += ']';
      reply = json_reply(200, std::move(answers), session);
    }
    reply.carries_order = carries_order;
    return reply;
  };
  const bool waits = std::any_of(starts.begin(), starts.end(), [](const MessageStart& started) {
    return std::holds_alternative<MessageJob>(started);
  });
  // With no job the tools argument is never used, so Run is passed and the reply is given at once.
  if (!waits) return reply(starts, ToolCalls::Run);
  // The job owns the started elements and moves their answers out as it runs, hence the mutable
  // lambda and the rule to run it once.
  return ReplyJob([reply = std::move(reply), starts = std::move(starts)](ToolCalls tools) mutable {
    return reply(starts, tools);
  });
}

HttpReply answer_mcp_message(const ServerState& state, const Json& message, Origin origin,
                             ToolCalls tools) {
  ReplyStart started = start_mcp_message(state, message, std::move(origin));
  if (auto* job = std::get_if<ReplyJob>(&started)) return (*job)(tools);
  return std::get<HttpReply>(std::move(started));
}

HttpReply handle_mcp_get(const ServerState& state, const HeaderLookup& headers) {
  if (const auto rejection = check_request_guard(headers, state.config)) {
    return refusal(*rejection, session_id_for(headers));
  }
  // After passing the guard, GET still gets 405 in plain text, with no session id.
  return {405, std::string(text_type), "SSE GET stream not supported", std::nullopt};
}

// Health checks skip the guard entirely.
HttpReply handle_healthz() { return {200, std::string(text_type), "ok", std::nullopt}; }

}  // namespace tevra::mcp
