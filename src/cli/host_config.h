// The assistant hosts that read a configuration file, and reading and writing those files.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_io.h"
#include "base/result.h"

namespace tevra::cli {

// Absent when the known folder cannot be obtained.
std::optional<std::filesystem::path> claude_config_path();
std::optional<std::filesystem::path> gemini_settings_path();

struct HostFile {
  std::string_view name;        // in summaries: "Claude Desktop"
  std::string_view short_name;  // in skip lines: "Claude"
  std::optional<std::filesystem::path> (*path)();
};

// The hosts in the order they are processed.
std::span<const HostFile> host_files();

// The file's JSON object, or nothing when no file is there. A path that is no regular file, a
// file that cannot be read (the system's reason) or cannot be taken as a JSON object is an
// error, whose text also says that the file is left as it is. Never throws.
Result<std::optional<Json>, std::string> read_host_config(const std::filesystem::path& file);

// Creates the folder and replaces the file atomically (through a symbolic link, keeping it) with
// `document`: members sorted at every depth, two-space indent, no final line feed. The error
// is the system's reason.
Result<void, std::string> write_host_config(const std::filesystem::path& file,
                                            const Json& document);

}  // namespace tevra::cli
