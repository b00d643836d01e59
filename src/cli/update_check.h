// Telling the user that a newer executable has been published. Never downloads or starts
// anything; every failure ends the check without a word.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/environment.h"

namespace tevra::cli {

inline constexpr std::string_view current_version = "0.4.0";

// The built-in manifest address, or TEVRA_UPDATE_URL when it is https:// or http:// to a
// loopback host.
std::string manifest_url(const EnvLookup& env = process_env);

// True when `candidate` is strictly newer: leading "v"s dropped, dot-separated unsigned
// components, unreadable components as 0, the shorter list padded with zeros.
bool is_newer_version(std::string_view candidate, std::string_view current);

inline constexpr std::chrono::seconds update_check_limit{8};

struct Manifest {
  std::string version;  // non-empty
  std::string url;      // empty when the manifest gives none
};

// Fetches the manifest at `url` and reads it, the whole exchange within `limit`; nothing when the
// request fails or times out, or the body is no manifest with a usable version.
std::optional<Manifest> fetch_manifest(const std::string& url, std::chrono::milliseconds limit);

// Fetches the manifest (8 seconds at most) and prints the notice, with a message box at a
// console, or the current-version line.
void check_for_update();

}  // namespace tevra::cli
