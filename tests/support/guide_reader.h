// The Korean user guide (docs/guide.ko.md) read as its tests need it: the fenced blocks and
// tables that follow a marker line "<!-- check: NAME -->", the prose under a heading, table cells,
// and the command lines of a block as each shell reads them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::test {

// The checks the guide's markers may name; each is one test of the guide's tests, or of the
// tests that drive the hosts' own command-line programs.
inline constexpr std::string_view k_checks[] = {
    "tool-list",
    "outbound-addresses",
    "dry-run-result",
    "journal-lines",
    "setup-command",
    "setup-output",
    "headless-warning",
    "headless-session",
    "host-file-locations",
    "host-file-windows",
    "host-file-linux",
    "host-file-env",
    "host-file-env-again",
    "port-warning",
    "http-command",
    "http-output",
    "agents-example",
    "fixed-token-windows",
    "fixed-token-linux",
    "reset-keys-command",
    "reset-keys-output",
    "uninstall-command",
    "uninstall-output",
    "troubleshooting",
    "file-locations",
    "demo-command",
    "sandbox-command",
    "sandbox-output",
    "sandbox-http",
    "sandbox-fault-members",
    "sandbox-paths",
    "sandbox-faults",
    "help-output",
    "locked-keyring",
    "fixed-token-pwsh",
    "update-command",
    "update-output",
    "rate-limits",
    "claude-code-add",
    "claude-code-list",
    "claude-code-env",
    "codex-add",
    "codex-config",
    "claude-code-http",
    "codex-http",
    "agents-stdio",
    "sandbox-windows",
    "sandbox-pwsh",
    "sandbox-http-windows",
    "sandbox-http-pwsh",
};

// What the guide shows in place of the values that differ from machine to machine.
inline const std::string k_guide_home = "/home/user";
inline const std::string k_guide_exe = "/home/user/lumivane/lumivane";
inline const std::string k_guide_endpoint = "http://127.0.0.1:47615/mcp";
inline const std::string k_guide_sandbox = "http://127.0.0.1:41234";

struct Block {
  std::string check;  // the marker's name; empty when the block has none
  std::string kind;   // the fence's info string, "table", or "nothing" for a marker left alone
  std::string text;   // every line of the block, each with its line feed
  int line = 0;       // the block's first line in the guide
};

// One command line as the guide writes it: leading NAME=VALUE words (or lines before it that set
// a variable: `set NAME=VALUE` in the Windows command prompt, `$env:NAME = "VALUE"` in
// PowerShell), the program and its arguments.
struct Command {
  std::map<std::string, std::string> env;
  std::string program;
  std::vector<std::string> args;
};

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// Every marked or fenced block of a Markdown text, in order.
std::vector<Block> blocks_of(const std::string& markdown);

// The guide's text, read once.
const std::string& guide();

// The guide's block that the marker `check` stands before; a failure when the check is not in
// k_checks or no block has it.
const Block& block(std::string_view check);

std::string replace_all(std::string text, const std::string& from, const std::string& to);

// The prose under a heading of the guide (the whole heading line), up to the next heading, without
// its fenced blocks.
std::string section(const std::string& heading);

// The cells of a Markdown table's body rows (the header and the rule left out), each trimmed.
std::vector<std::vector<std::string>> table_rows(const std::string& table);

// The text of a cell that is one code span; the cell itself otherwise.
std::string code_of(const std::string& cell);

// Every code span of a cell, in order.
std::vector<std::string> code_spans(const std::string& text);

// Words as a POSIX shell splits the plain lines the guide uses: blanks separate, and quotes keep
// everything up to the next one of their kind (the guide puts nothing in double quotes that a
// shell would expand, so cmd.exe and PowerShell read them alike).
std::vector<std::string> shell_words(std::string_view line);

// The commands of a fenced block, each with the variables set before it.
std::vector<Command> commands_of(const Block& b);

// The one command of a block that shows a single command.
Command only_command(const Block& b);

}  // namespace tevra::test
