/*
 * Reports failures and internal faults to the log and standard error, and at a console adds a
 * pause. The install functions choose which reporter the fault mechanism calls, one for each kind
 * of mode.
 */
#include "cli/fatal.h"

#include <cstdlib>
#include <string>

#include "base/fault.h"
#include "cli/console.h"
#include "cli/log.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

void stdio_fault(std::string_view description) {
  append_log("STDIO PANIC: " + std::string(description));
  // Only standard error besides the log, because standard output carries the protocol in stdio
  // mode.
  platform::write_err(std::string(description) + "\n");
}

void report_console_fault(std::string_view description) {
  const std::string text = "PANIC: " + std::string(description);
  append_log(text);
  platform::write_err("\n[심각] " + text + "\n");
}

void console_fault(std::string_view description) {
  report_console_fault(description);
  pause_if_console();
}

}  // namespace

void report_fatal(std::string_view error_text) {
  append_log("ERROR: " + std::string(error_text));
  platform::write_err("\n[오류] " + std::string(error_text) + "\n");
  // The path is shown only when a log file exists; otherwise the user is told that no log was
  // kept.
  if (const auto file = log_file()) {
    platform::write_err("로그: " + platform::path_text(*file) + "\n");
  } else {
    platform::write_err("로그: 남기지 않았습니다. " + std::string(no_state_folder_text) + ".\n");
  }
  pause_if_console();
}

// std::_Exit skips destructors and atexit handlers, so threads blocked elsewhere are never waited
// for.
void end_after_fault() { std::_Exit(fault_exit_status); }

void install_stdio_fault_handler() { set_fault_reporter(&stdio_fault); }

void install_console_fault_handler() { set_fault_reporter(&console_fault); }

void install_serving_fault_handler() { set_fault_reporter(&report_console_fault); }

}  // namespace tevra::cli
