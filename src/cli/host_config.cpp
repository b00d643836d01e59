/*
 * Finds each host's configuration file under a known user folder, and reads and writes it. Reading
 * treats a missing file as no document. Otherwise it hands the text to host_config_document, which
 * gives a JSON object or the reason the file is left alone. Writing creates the folder, then
 * replaces the file with the formatted document.
 */
#include "cli/host_config.h"

#include "cli/host_config_merge.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace fs = std::filesystem;

namespace {

constexpr HostFile k_hosts[] = {
    {"Claude Desktop", "Claude", &claude_config_path},
    {"Gemini CLI", "Gemini", &gemini_settings_path},
};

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
    // A missing file is no error. A path that is not a regular file is refused with the left-as-is
    // text. Failed falls through to the system's own reason.
    switch (read.error().kind) {
      case platform::FileReadError::Kind::Missing:
        return std::optional<Json>();
      case platform::FileReadError::Kind::NotRegular:
        return unexpected(kept_as_is_text("일반 파일이 아님"));
      case platform::FileReadError::Kind::Failed:
        break;
    }
    return unexpected(platform::io_error_text(read.error().error));
  }
  return host_config_document(*read).transform(
      [](Json document) { return std::optional<Json>(std::move(document)); });
}

Result<void, std::string> write_host_config(const fs::path& file, const Json& document) {
  std::error_code error;
  // Creating the folders first lets the replace succeed when the host's folder was never made; an
  // existing folder is no error.
  fs::create_directories(file.parent_path(), error);
  if (error) return unexpected(platform::io_error_text(error));
  if (auto replaced = platform::replace_file(file, host_config_text(document)); !replaced) {
    return unexpected(platform::io_error_text(replaced.error()));
  }
  return {};
}

}  // namespace tevra::cli
