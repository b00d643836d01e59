/*
 * Locates the per-user log folder and the two files in it, and appends single lines to cli.log,
 * with size-based rotation left to the platform layer.
 */
#include "cli/log.h"

#include <string>

#include "platform/platform.h"

namespace tevra::cli {

namespace fs = std::filesystem;

std::optional<fs::path> log_dir() {
  const auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (!base) return std::nullopt;
  return *base / "Lumivane";
}

namespace {

std::optional<fs::path> in_log_dir(std::string_view name) {
  auto dir = log_dir();
  // Without a base folder the empty result passes through, so both file paths are absent exactly
  // when log_dir is.
  if (dir) *dir /= name;
  return dir;
}

}  // namespace

std::optional<fs::path> log_file() { return in_log_dir("cli.log"); }

std::optional<fs::path> order_journal_file() { return in_log_dir("orders.jsonl"); }

void append_log(std::string_view message) {
  const auto dir = log_dir();
  if (!dir || !platform::make_private_folder(*dir)) return;
  std::string line(message);
  line.push_back('\n');
  platform::append_rotating(*dir / "cli.log", line, log_rotation_bytes);
}

}  // namespace tevra::cli
