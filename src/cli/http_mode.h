// HTTP mode: the loopback MCP server behind a fresh bearer token.
#pragma once

#include <string>

#include "base/result.h"
#include "core/credentials.h"

namespace tevra::cli {

// Binds 127.0.0.1 (the configured port, else 47615; a busy port falls back to one the system
// picks, with a warning line on standard error naming both and why), prints the address and the
// snippet, and serves until the process ends. Returns only with an error's display text.
Result<void, std::string> run_loopback_server(Credentials credentials);

}  // namespace tevra::cli
