// The console as people see it: printed lines, the console test, the closing pause and the
// message box.
#pragma once

#include <string_view>

namespace tevra::cli {

// Writes the text and a line feed to standard output.
void print(std::string_view text);

// The same line of 44 copies of `ch`.
void print_rule(char ch);

// True when standard input is an interactive console; pipes and files are not.
bool is_console_input();

// At a console: prints the Enter prompt and waits for one line.
void pause_if_console();

// At a console: shows the box and returns when it is closed. Otherwise returns at once.
void show_message_box(std::string_view text, std::string_view title);

// Logs what a dialog program wrote on its standard error ("dialog err: " and the text), when it
// wrote anything, so that it never reaches the console.
void log_dialog_errors(std::string_view error_output);

// Asks a yes-or-no question at the console: the prompt without a line feed, then one line.
// True only for "y" (blanks around it ignored); anything else, or no input, is no.
bool confirm(std::string_view prompt);

}  // namespace tevra::cli
