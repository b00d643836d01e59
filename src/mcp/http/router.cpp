#include "mcp/http/router.h"

namespace tevra::mcp {

namespace {

struct RouteRow {
  std::string_view method;
  std::string_view path;
  Route route;
};

// Rows of one path stay together, in the order their methods are listed in Allow.
constexpr RouteRow k_routes[] = {
    {"GET", "/mcp", Route::McpGet},
    {"POST", "/mcp", Route::McpPost},
    {"GET", "/healthz", Route::Healthz},
};

}  // namespace

Routed route_request(std::string_view method, std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  Routed routed{Route::NotFound, ""};
  for (const auto& row : k_routes) {
    if (row.path != path) continue;
    if (row.method == method) return {row.route, ""};
    routed.route = Route::MethodNotAllowed;
    if (!routed.allow.empty()) routed.allow += ", ";
    routed.allow += row.method;
  }
  return routed;
}

}  // namespace tevra::mcp
