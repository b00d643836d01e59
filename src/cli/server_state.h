// Building the one broker client and server state that a server mode shares with every request.
#pragma once

#include "core/credentials.h"
#include "mcp/server.h"

namespace tevra::cli {

// The broker client for the configured base URL (or its refusal), the credentials, the trading
// setting and the order caps, recording real orders in order_journal_file().
mcp::ServerState make_server_state(CredentialsProvider credentials, mcp::ServerConfig config);

}  // namespace tevra::cli
