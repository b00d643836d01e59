// The plain log file "cli.log": one message per line, no time stamp, no level.
#pragma once

#include <filesystem>
#include <string_view>

namespace tevra::cli {

// LocalAppData/Lumivane, or the temporary-files folder joined with Lumivane when the known folder
// cannot be obtained.
std::filesystem::path log_dir();

std::filesystem::path log_file();

// The record of real orders, beside the log: "orders.jsonl" in log_dir().
std::filesystem::path order_journal_file();

// Appends the message and a line feed. Opens and closes the file each time so that several
// processes can share it; never fails towards its caller.
void append_log(std::string_view message);

}  // namespace tevra::cli
