#include "cli/registration.h"

#include <fstream>
#include <iterator>

#include "cli/console.h"
#include "core/json_io.h"
#include "core/text.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace fs = std::filesystem;

namespace {

struct Host {
  std::string_view name;
  std::optional<fs::path> (*path)();
  std::string_view skip_prefix;
  std::string_view success_prefix;
};

constexpr Host k_hosts[] = {
    {"Claude Desktop", &claude_config_path, "[등록] Claude 건너뜀: ", "[등록] Claude Desktop ← "},
    {"Gemini CLI", &gemini_settings_path, "[등록] Gemini 건너뜀: ", "[등록] Gemini CLI ← "},
};

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The existing document; an empty object when the file does not exist. A file that cannot be
// taken as a JSON object is an error, so that its content is never lost.
Result<Json, std::string> read_document(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) {
    if (error) return unexpected(platform::io_error_text(error));
    return Json::object();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return unexpected(platform::io_error_text(std::error_code(errno, std::generic_category())));
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return unexpected(platform::io_error_text(std::error_code(errno, std::generic_category())));
  }
  const auto keep = [](std::string_view why) {
    return unexpected("기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(" +
                      std::string(why) + ")");
  };
  if (!is_valid_utf8(text)) return keep("UTF-8 아님");
  if (text.starts_with("\xEF\xBB\xBF")) return keep("BOM");
  auto document = parse_json(text);
  if (!document) return keep(document.error());
  if (!document->is_object()) return keep("최상위가 객체가 아님");
  return std::move(*document);
}

}  // namespace

std::optional<fs::path> claude_config_path() {
  const auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return std::nullopt;
  return *roaming / "Claude" / "claude_desktop_config.json";
}

std::optional<fs::path> gemini_settings_path() {
  const auto profile = platform::known_folder(platform::KnownFolder::Profile);
  if (!profile) return std::nullopt;
  return *profile / ".gemini" / "settings.json";
}

Result<void, std::string> register_stdio_server(const fs::path& config_file,
                                                std::string_view executable) {
  auto document = read_document(config_file);
  if (!document) return unexpected(std::move(document).error());
  Json& servers = (*document)["mcpServers"];
  if (!servers.is_object()) servers = Json::object();
  servers["tevra"] = {{"args", {"--stdio"}}, {"command", executable}};

  std::error_code error;
  fs::create_directories(config_file.parent_path(), error);
  if (error) return unexpected(platform::io_error_text(error));
  const std::string text = document->dump(2, ' ', false, Json::error_handler_t::replace);
  if (!platform::replace_file(config_file, text, error)) {
    return unexpected(platform::io_error_text(error));
  }
  return {};
}

std::vector<std::string> register_all_hosts(std::string_view executable) {
  std::vector<std::string> registered;
  for (const auto& host : k_hosts) {
    const auto file = host.path();
    if (!file) continue;
    if (auto done = register_stdio_server(*file, executable); !done) {
      print(std::string(host.skip_prefix) + done.error());
    } else {
      print(std::string(host.success_prefix) + utf8_lossy(platform::path_text(*file)));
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
