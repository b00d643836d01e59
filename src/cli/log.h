// The plain log file "cli.log": one message per line, no time stamp, no level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tevra::cli {

// LocalAppData/Lumivane, or the temporary-files folder joined with Lumivane when the known folder
// cannot be obtained.
std::filesystem::path log_dir();

std::filesystem::path log_file();

// The record of real orders, beside the log: "orders.jsonl" in log_dir().
std::filesystem::path order_journal_file();

// Beyond this size the log starts anew and the previous one is kept as "cli.log.1".
inline constexpr uint64_t log_rotation_bytes = 10 * 1024 * 1024;

// Appends the message and a line feed with one write. Opens and closes the file each time so that
// several processes can share it; a line that would take the file past log_rotation_bytes first
// moves it to "cli.log.1" (replacing an older one), once however many processes append. Never
// fails towards its caller.
void append_log(std::string_view message);

}  // namespace tevra::cli
