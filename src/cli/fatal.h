// How failures and internal faults reach people: log file, standard error and, at a console, a
// pause so that a double-clicked window stays open.
#pragma once

#include <string_view>

namespace tevra::cli {

// The exit status of a process that a fault ended.
inline constexpr int fault_exit_status = 101;

// Ends the process at once with fault_exit_status, after the fault has been reported: for a
// fault on a thread whose siblings may be blocked (on input, on the brokerage) where an orderly
// unwinding would wait for them forever.
[[noreturn]] void end_after_fault();

// Logs "ERROR: " + text, writes "[오류]" and the log path to standard error, pauses at a console.
void report_fatal(std::string_view error_text);

// Stdio: log and standard error only, so the protocol stream stays clean.
void install_stdio_fault_handler();
// Set-up, HTTP and update: log, "[심각]" on standard error, pause at a console.
void install_console_fault_handler();
// HTTP mode while it serves: as the console handler, without the pause. The server goes on after
// a fault in one request, and a pause on its I/O thread would stop it answering anyone.
void install_serving_fault_handler();

}  // namespace tevra::cli
