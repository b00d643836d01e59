/*
 * Dispatches the process to one run mode. It chooses the mode from the arguments, answers help and
 * version directly, installs the fault handler that suits the mode, then runs the mode under
 * run_guarded so that a fault maps to fault_exit_status. Setup obtains credentials, registers the
 * executable with every host, checks for an update and shows a completion box.
 */
#include "cli/run_main.h"

#include <string>

#include "base/fault.h"
#include "base/text.h"
#include "cli/address_warning.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/credential_entry.h"
#include "cli/fatal.h"
#include "cli/http_mode.h"
#include "cli/log.h"
#include "cli/maintenance.h"
#include "cli/registration.h"
#include "cli/stdio_server.h"
#include "cli/update_check.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

void banner(std::string_view title) {
  print_rule('=');
  print(title);
  print_rule('=');
}

void run_setup() {
  banner(" Lumivane — 설정 (콘솔)");
  append_log("=== setup 시작 ===");
  // Stops before touching any host file when no keys can be obtained.
  if (auto credentials = obtain_credentials(true); !credentials) {
    return report_fatal(credentials.error());
  }
  const auto executable = platform::executable_path();
  // Registration needs the executable's own path, because that path is what the hosts are given to
  // launch.
  if (!executable) return report_fatal(platform::io_error_text(executable.error()));
  const std::string executable_text = utf8_lossy(platform::path_text(*executable));
  const auto registered = register_all_hosts(executable_text);
  append_log("setup 완료");
  check_for_update();
  show_message_box(completion_message(registered), "Lumivane 설정 완료");
  pause_if_console();
}

void run_http() {
  banner(" Lumivane — HTTP 모드 (127.0.0.1)");
  auto credentials = obtain_credentials(true);
  if (!credentials) return report_fatal(credentials.error());
  if (auto served = run_loopback_server(std::move(*credentials)); !served) {
    report_fatal(served.error());
  }
}

void run_update() {
  check_for_update();
  pause_if_console();
}

}  // namespace

int run_main(std::span<const std::string_view> args) {
  platform::init_process();
  const RunMode mode = choose_run_mode(args);
  switch (mode) {
    case RunMode::Help:
      // Help and version are answered before any fault handler or address warning, which is why
      // run_guarded's switch returns at once for them.
      platform::write_out(usage_text());
      return 0;
    case RunMode::Version:
      platform::write_out("lumivane " + std::string(current_version) + "\n");
      return 0;
    case RunMode::Stdio:
      install_stdio_fault_handler();
      break;
    case RunMode::Setup:
    case RunMode::Http:
    case RunMode::Update:
    case RunMode::ResetKeys:
    case RunMode::Uninstall:
      install_console_fault_handler();
      break;
  }
  // A refused address is never replaced by the built-in one; the user hears of it once.
  warn_about_refused_addresses(mode == RunMode::Setup || mode == RunMode::Http);
  // Only reset-keys and uninstall set a status; every other orderly end leaves it at 0.
  int status = 0;
  const bool orderly = run_guarded([mode, &status] {
    switch (mode) {
      case RunMode::Stdio:
        return run_stdio_server();
      case RunMode::Http:
        return run_http();
      case RunMode::Update:
        return run_update();
      case RunMode::ResetKeys:
        status = run_reset_keys();
        return;
      case RunMode::Uninstall:
        status = run_uninstall();
        return;
      case RunMode::Setup:
        return run_setup();
      case RunMode::Help:
      case RunMode::Version:
        return;  // answered above
    }
  });
  // run_guarded reports false when the body faulted, and then the mode's own status is replaced by
  // fault_exit_status.
  return orderly ? status : fault_exit_status;
}

}  // namespace tevra::cli
