// MCP over standard input and output: one JSON-RPC message per line, strictly one at a time.
#pragma once

namespace tevra::cli {

// Serves until standard input ends or fails. Writes nothing but responses to standard output and
// nothing to standard error; its remarks go to the log.
void run_stdio_server();

}  // namespace tevra::cli
