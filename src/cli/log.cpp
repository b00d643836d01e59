#include "cli/log.h"

#include <string>

#include "platform/platform.h"

namespace tevra::cli {

namespace fs = std::filesystem;

fs::path log_dir() {
  const auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
  return (base ? *base : platform::temp_folder()) / "Lumivane";
}

fs::path log_file() { return log_dir() / "cli.log"; }

fs::path order_journal_file() { return log_dir() / "orders.jsonl"; }

void append_log(std::string_view message) {
  const fs::path dir = log_dir();
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  std::string line(message);
  line.push_back('\n');
  platform::append_rotating(dir / "cli.log", line, log_rotation_bytes);
}

}  // namespace tevra::cli
