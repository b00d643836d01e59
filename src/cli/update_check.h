// Telling the user that a newer executable has been published. Never downloads or starts
// anything; every failure ends the check without a word.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/environment.h"
#include "core/service_url.h"
#include "core/version.h"

namespace tevra::cli {

// The built-in manifest address, or TEVRA_UPDATE_URL when it is set and acceptable (see
// service_url.h); a refused value leaves no address and says why, and the check is skipped.
ServiceAddress manifest_url(const EnvLookup& env = process_env);

// True when `candidate` is strictly newer: leading "v"s dropped, dot-separated unsigned
// components, unreadable components as 0, the shorter list padded with zeros.
bool is_newer_version(std::string_view candidate, std::string_view current);

inline constexpr std::chrono::seconds update_check_limit{8};
inline constexpr uint64_t max_manifest_bytes = 64 * 1024;

struct Manifest {
  std::string version;  // non-empty
  std::string url;      // empty when the manifest gives none
};

// Reads a manifest body; nothing when it is not valid UTF-8, starts with a byte-order mark or is
// no manifest with a usable version.
std::optional<Manifest> read_manifest(std::string_view body);

// Fetches the manifest at `url` and reads it, the whole exchange within `limit` and the body
// within 64 KiB; nothing when the request fails or times out, or the body is too large or is no
// manifest (see read_manifest).
std::optional<Manifest> fetch_manifest(const std::string& url, std::chrono::milliseconds limit);

// Fetches the manifest (8 seconds at most) and prints the notice, with a message box at a
// console, or the current-version line. Does nothing when TEVRA_UPDATE_URL was refused.
void check_for_update();

}  // namespace tevra::cli
