#include "mcp/http_router.h"

#include <httplib.h>

#include <charconv>
#include <chrono>

#include "core/fault.h"
#include "mcp/http_transport.h"
#include "platform/platform.h"

namespace tevra::mcp {

namespace {

constexpr size_t k_worker_threads = 64;
// After refusing an oversized body, what the client is still sending is read and dropped for at
// most this long, so that a client that writes its whole body before reading sees the 413
// rather than a reset connection.
constexpr auto k_drain_time = std::chrono::seconds(2);
constexpr size_t k_drain_bytes = 64 * 1024 * 1024;

HeaderLookup lookup(const httplib::Request& request) {
  return [&request](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    if (!request.has_header(key.c_str())) return std::nullopt;
    return request.get_header_value(key.c_str());
  };
}

void send(httplib::Response& response, const HttpReply& reply) {
  response.status = reply.status;
  if (reply.session_id) response.set_header(std::string(session_header).c_str(), *reply.session_id);
  if (!reply.content_type.empty()) response.set_content(reply.body, reply.content_type.c_str());
}

void refuse_too_large(httplib::Response& response) {
  response.status = 413;
  response.set_header("Connection", "close");
  response.set_content(std::string(body_too_large_text), "text/plain; charset=utf-8");
}

template <typename Body>
void guarded(httplib::Response& response, Body body) {
  if (!run_guarded(body)) {
    response.status = 500;
    response.set_header("Connection", "close");
    response.body.clear();
  }
}

void method_not_allowed(const httplib::Request&, httplib::Response& response) {
  response.status = 405;
}

void method_not_allowed_reading(const httplib::Request&, httplib::Response& response,
                                const httplib::ContentReader&) {
  response.status = 405;
}

// Reads the body up to the limit. Past the limit nothing more is kept, and the rest is drained
// for a bounded time. False when the body was too large.
bool read_body(const httplib::Request& request, const httplib::ContentReader& reader,
               std::string& body) {
  const std::string declared = request.get_header_value("Content-Length");
  size_t length = 0;
  if (std::from_chars(declared.data(), declared.data() + declared.size(), length).ec ==
          std::errc() &&
      length <= max_body_bytes) {
    body.reserve(length);
  }
  bool too_large = false;
  size_t drained = 0;
  std::chrono::steady_clock::time_point give_up{};
  reader([&](const char* data, size_t size) {
    if (!too_large && body.size() + size <= max_body_bytes) {
      body.append(data, size);
      return true;
    }
    if (!too_large) {
      too_large = true;
      body.clear();
      body.shrink_to_fit();
      give_up = std::chrono::steady_clock::now() + k_drain_time;
    }
    drained += size;
    return drained < k_drain_bytes && std::chrono::steady_clock::now() < give_up;
  });
  return !too_large;
}

}  // namespace

void configure_server(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(k_worker_threads); };
  server.set_read_timeout(std::chrono::seconds(10));
  server.set_write_timeout(std::chrono::seconds(10));
  server.set_keep_alive_timeout(5);
  // Headers and body leave in separate writes; without this the body waits for the client's
  // delayed acknowledgement (40 ms on Linux).
  server.set_tcp_nodelay(true);
  server.set_socket_options([](socket_t socket) {
    platform::make_listener_exclusive(static_cast<std::uintptr_t>(socket));
  });
}

void build_router(httplib::Server& server, std::shared_ptr<const ServerState> state) {
  server.Post("/mcp", [state](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
    std::string body;
    if (!read_body(request, reader, body)) return refuse_too_large(response);
    guarded(response, [&] { send(response, handle_mcp_post(*state, lookup(request), body)); });
  });
  server.Get("/mcp", [state](const httplib::Request& request, httplib::Response& response) {
    guarded(response, [&] { send(response, handle_mcp_get(*state, lookup(request))); });
  });
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    send(response, handle_healthz());
  });

  const std::string routes = "/mcp|/healthz";
  server.Post("/healthz", method_not_allowed_reading);
  server.Put(routes, method_not_allowed_reading);
  server.Patch(routes, method_not_allowed_reading);
  server.Delete(routes, method_not_allowed_reading);
  server.Options(routes, method_not_allowed);
}

}  // namespace tevra::mcp
