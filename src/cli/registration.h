// Registering the executable as a stdio MCP server with the assistant hosts that read a
// configuration file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/host_config.h"

namespace tevra::cli {

// Sets "args" ["--stdio"] and "command" exe of mcpServers.tevra and writes the file sorted and
// pretty-printed; the entry's other members ("env") and every other member stay. A file that
// exists but is no JSON object (or no regular file, or cannot be read, or cannot be written back
// exactly or at all) is left untouched and reported. The error is its display text.
Result<void, std::string> register_stdio_server(const std::filesystem::path& config_file,
                                                std::string_view executable);

// Registers with every host in table order, printing a line per host and the summary; returns
// the names of the hosts registered.
std::vector<std::string> register_all_hosts(std::string_view executable);

std::string completion_message(const std::vector<std::string>& registered);

}  // namespace tevra::cli
