#include "cli/host_config.h"

#include "core/text.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace fs = std::filesystem;

namespace {

constexpr HostFile k_hosts[] = {
    {"Claude Desktop", "Claude", &claude_config_path},
    {"Gemini CLI", "Gemini", &gemini_settings_path},
};

Unexpected<std::string> kept_as_is(std::string_view why) {
  return unexpected("기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(" + std::string(why) +
                    ")");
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

std::span<const HostFile> host_files() { return k_hosts; }

Result<std::optional<Json>, std::string> read_host_config(const fs::path& file) {
  auto read = platform::read_file(file);
  if (!read) {
    switch (read.error().kind) {
      case platform::FileReadError::Kind::Missing:
        return std::optional<Json>();
      case platform::FileReadError::Kind::NotRegular:
        return kept_as_is("일반 파일이 아님");
      case platform::FileReadError::Kind::Failed:
        break;
    }
    return unexpected(platform::io_error_text(read.error().error));
  }
  const std::string& text = *read;
  if (!is_valid_utf8(text)) return kept_as_is("UTF-8 아님");
  if (text.starts_with("\xEF\xBB\xBF")) return kept_as_is("BOM");
  auto document = parse_json(text);
  if (!document) return kept_as_is(document.error());
  if (!document->is_object()) return kept_as_is("최상위가 객체가 아님");
  return std::optional<Json>(std::move(*document));
}

Result<void, std::string> write_host_config(const fs::path& file, const Json& document) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return unexpected(platform::io_error_text(error));
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  if (auto replaced = platform::replace_file(file, text); !replaced) {
    return unexpected(platform::io_error_text(replaced.error()));
  }
  return {};
}

}  // namespace tevra::cli
