// Binds the MCP routes to the HTTP server.
#pragma once

#include <memory>

#include "mcp/server.h"

namespace httplib {
class Server;
}

namespace tevra::mcp {

// POST and GET /mcp, GET /healthz; other methods on those paths 405, other paths 404 with an
// empty body. Bodies over the limit are refused with 413 before anything else looks at them.
// A fault while a request is handled ends only that request.
void build_router(httplib::Server& server, std::shared_ptr<const ServerState> state);

// Worker threads and time-outs sized so that slow or idle clients cannot starve the others.
void configure_server(httplib::Server& server);

}  // namespace tevra::mcp
