#include "core/service_url.h"

#include <string>

#include "core/text.h"

namespace tevra {

namespace {

bool is_loopback_http(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (ascii_lower(url.substr(0, scheme.size())) != scheme) return false;
  std::string_view authority = url.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  const std::string_view rest = authority.substr(host.size());
  if (!rest.empty() && !rest.starts_with(':')) return false;
  const std::string lower = ascii_lower(host);
  return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

}  // namespace

bool is_acceptable_service_url(std::string_view url) {
  if (!is_visible_ascii(url) || url.find_first_of(" \t") != std::string_view::npos) return false;
  if (ascii_lower(url.substr(0, 8)) == "https://") return url.size() > 8;
  return is_loopback_http(url);
}

}  // namespace tevra
