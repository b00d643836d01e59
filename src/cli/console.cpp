/*
 * Console output, the test for interactive input, and prompts. The pause and the message box
 * return at once unless standard input is a console, so piped runs never wait on them.
 */
#include "cli/console.h"

#include <string>

#include "base/text.h"
#include "cli/log.h"
#include "platform/platform.h"

namespace tevra::cli {

void print(std::string_view text) {
  std::string line(text);
  // The line feed is added before the single write, so the text and its end go out in one call.
  line.push_back('\n');
  platform::write_out(line);
}

void print_rule(char ch) { print(std::string(44, ch)); }

bool is_console_input() { return platform::stdin_is_console(); }

void pause_if_console() {
  if (!is_console_input()) return;
  print("\n[Enter 키를 누르면 창이 닫힙니다]");
  (void)platform::read_line(true);
}

void show_message_box(std::string_view text, std::string_view title) {
  if (!is_console_input()) return;
  log_dialog_errors(platform::message_box(text, title).errors);
}

void log_dialog_errors(std::string_view error_output) {
  const std::string_view text = trim_unicode(error_output);
  if (!text.empty()) append_log("dialog err: " + utf8_lossy(text));
}

bool confirm(std::string_view prompt) {
  platform::write_out(prompt);
  (void)platform::flush_out();
  // The answer is echoed. A missing line, from end of input or a failed read, counts as no.
  const auto line = platform::read_line(true);
  return line && trim_unicode(*line) == "y";
}

}  // namespace tevra::cli
