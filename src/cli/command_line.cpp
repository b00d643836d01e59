/*
 * Picks the run mode by testing whether each known switch appears among the arguments, going
 * through the switches in precedence order. The first switch found wins, and with no switch the
 * process runs set-up. It also holds the usage text.
 */
#include "cli/command_line.h"

#include <algorithm>

namespace tevra::cli {

namespace {

// Pairs a switch's exact argument text with the mode it selects.
struct Switch {
  std::string_view text;
  RunMode mode;
};

// In order of precedence.
constexpr Switch k_switches[] = {
    {"--stdio", RunMode::Stdio},         {"--http", RunMode::Http},
    {"--update", RunMode::Update},       {"--help", RunMode::Help},
    {"--version", RunMode::Version},     {"--reset-keys", RunMode::ResetKeys},
    {"--uninstall", RunMode::Uninstall},
};

}  // namespace

RunMode choose_run_mode(std::span<const std::string_view> args) {
  // The outer loop runs over the switches, not the arguments, so the table's order settles ties
  // and an argument's position does not: "--help --stdio" gives Stdio.
  for (const auto& option : k_switches) {
    if (std::find(args.begin(), args.end(), option.text) != args.end()) return option.mode;
  }
  return RunMode::Setup;
}

std::string_view usage_text() {
  return "사용법: lumivane [--stdio | --http | --update | --reset-keys | --uninstall | --help |\n"
         "                 --version]\n"
         "\n"
         "  (인자 없음)   설정: 키를 OS 보안저장소에 저장하고 Claude Desktop / Gemini CLI 에 등록\n"
         "  --stdio       MCP 서버(stdio) — 등록된 호스트가 실행합니다\n"
         "  --http        MCP 서버(HTTP, 127.0.0.1) — OpenAI Agents SDK 용\n"
         "  --update      새 버전 확인\n"
         "  --reset-keys  App Key / App Secret Key 를 새로 입력해 저장된 키를 바꿉니다\n"
         "  --uninstall   Claude Desktop / Gemini CLI 등록과 저장된 키를 지웁니다(로그는 남김)\n"
         "  --help        이 도움말\n"
         "  --version     버전 표시\n";
}

}  // namespace tevra::cli
