/*
 * Writes the tevra stdio entry into each host's configuration file and builds the console and
 * message-box texts that report which hosts took it. register_all_hosts calls
 * register_stdio_server for each host and returns the names that succeeded, which
 * completion_message then lists.
 */
#include "cli/registration.h"

#include "base/text.h"
#include "cli/console.h"
#include "cli/host_config_merge.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace fs = std::filesystem;

namespace {

// Joins with ", ", so ["A","B"] gives "A, B" and an empty list gives an empty string.
std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

Result<void, std::string> register_stdio_server(const fs::path& config_file,
                                                std::string_view executable) {
  // A read error is returned as it is; a missing file (an empty optional) starts from an empty
  // object, so registration writes a fresh document.
  return read_host_config(config_file).and_then([&](std::optional<Json> document) {
    return write_host_config(
        config_file, with_registration(std::move(document).value_or(Json::object()), executable));
  });
}

std::vector<std::string> register_all_hosts(std::string_view executable) {
  std::vector<std::string> registered;
  for (const auto& host : host_files()) {
    const auto file = host.path();
    // Hosts with no path are skipped silently and left out of the returned names.
    if (!file) continue;
    if (auto done = register_stdio_server(*file, executable); !done) {
      print("[등록] " + std::string(host.short_name) + " 건너뜀: " + done.error());
    } else {
      print("[등록] " + std::string(host.name) + " ← " + utf8_lossy(platform::path_text(*file)));
      registered.emplace_back(host.name);
    }
  }
  print_rule('-');
  print("✅ 설정 완료! 자동 등록(stdio): " + join(registered));
  print("");
  print("  • Claude Desktop / Gemini CLI 는 이 exe를 자동 실행합니다(stdio).");
  print("    경로: " + std::string(executable));
  print("  • ⚠ 이 exe를 옮기거나 삭제하지 마세요(경로가 등록됨).");
  print("  • 👉 Claude Desktop / Gemini CLI 를 재시작하면 tevra 도구가 보입니다.");
  print("  • OpenAI Agents SDK: 설정파일이 아니라 코드 방식 → 이 exe를 --http 로 실행 후");
  print("    표시되는 스니펫을 OpenAI 코드에 넣으세요. (lumivane --http)");
  print_rule('-');
  return registered;
}

std::string completion_message(const std::vector<std::string>& registered) {
  return "설정 완료!\n\n자동 등록(stdio): " + join(registered) +
         "\n\nClaude Desktop / Gemini CLI 를 재시작하면\ntevra 도구가 보입니다.\n\nOpenAI는 "
         "'lumivane --http' 실행 후\n표시되는 스니펫을 코드에 넣으세요.\n\n⚠ 이 exe를 옮기거나 "
         "삭제하지 마세요.";
}

}  // namespace tevra::cli
