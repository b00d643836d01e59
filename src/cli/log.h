// The plain log file "cli.log": one message per line, no time stamp, no level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tevra::cli {

// LocalAppData/Lumivane; nothing when the system names no such folder (on POSIX neither
// XDG_STATE_HOME nor HOME is set). Never a folder shared with other users, such as the
// temporary-files folder: without one nothing is logged and no real order can be sent.
std::optional<std::filesystem::path> log_dir();

std::optional<std::filesystem::path> log_file();

// The record of real orders, beside the log: "orders.jsonl" in log_dir().
std::optional<std::filesystem::path> order_journal_file();

// Why there is no log and no order journal, for the user: what happened and what to do.
inline constexpr std::string_view no_state_folder_text =
    "로그와 주문 기록을 둘 본인 전용 폴더가 없습니다(HOME도 XDG_STATE_HOME도 설정되어 있지 "
    "않습니다). HOME 또는 XDG_STATE_HOME을 설정한 뒤 다시 실행하세요";

// Beyond this size the log starts anew and the previous one is kept as "cli.log.1".
inline constexpr uint64_t log_rotation_bytes = 10 * 1024 * 1024;

// Appends the message and a line feed with one write. Opens and closes the file each time so that
// several processes can share it; a line that would take the file past log_rotation_bytes first
// moves it to "cli.log.1" (replacing an older one), once however many processes append. Writes
// nothing without a log_dir() or when it is not the user's own (platform::make_private_folder),
// and only into a regular file of the user's own, never through a link. Never fails towards its
// caller.
void append_log(std::string_view message);

}  // namespace tevra::cli
