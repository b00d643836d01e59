#include "platform/session_bus.h"

namespace tevra::platform {

namespace {

// A D-Bus address value: bytes outside [-0-9A-Za-z_/.\*] are written as %XX.
std::string escaped_address_value(std::string_view value) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : value) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool alnum =
        (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (alnum || ch == '-' || ch == '_' || ch == '/' || ch == '.' || ch == '\\' || ch == '*') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(k_hex[byte >> 4]);
      out.push_back(k_hex[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> fallback_session_bus(
    const SessionBusClues& clues, const std::function<bool(const std::string&)>& socket_usable) {
  if (!clues.address.empty()) return std::nullopt;
  std::string places[2];
  // A runtime folder must be an absolute path; anything else is not where a session put its bus.
  if (clues.runtime_dir.starts_with('/')) places[0] = std::string(clues.runtime_dir) + "/bus";
  places[1] = "/run/user/" + std::to_string(clues.uid) + "/bus";
  for (const auto& place : places) {
    if (!place.empty() && socket_usable(place)) return "unix:path=" + escaped_address_value(place);
  }
  return std::nullopt;
}

}  // namespace tevra::platform
