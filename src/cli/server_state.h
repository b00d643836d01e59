// Building the one broker client and server state that a server mode shares with every request.
#pragma once

#include "core/credentials.h"
#include "mcp/server.h"

namespace tevra::cli {

// The broker client for the configured base URL, the credentials and the trading setting.
mcp::ServerState make_server_state(std::shared_future<Credentials> credentials,
                                   mcp::ServerConfig config);

}  // namespace tevra::cli
