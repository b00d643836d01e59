// Which handler a request goes to, by method and path.
#pragma once

#include <string>
#include <string_view>

namespace tevra::mcp {

enum class Route { McpPost, McpGet, Healthz, NotFound, MethodNotAllowed };

struct Routed {
  Route route;
  std::string allow;  // for MethodNotAllowed: the methods the path takes, as an Allow value
};

// POST and GET /mcp, GET /healthz. The path is the target up to any query, compared as sent;
// methods are compared case-sensitively. Another method on one of these paths is
// MethodNotAllowed, any other path NotFound.
Routed route_request(std::string_view method, std::string_view target);

}  // namespace tevra::mcp
