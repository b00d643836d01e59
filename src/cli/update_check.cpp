/*
 * Checks a published manifest for a newer release. check_for_update resolves the manifest address,
 * fetches the manifest within a size and time limit, reads its version and link, and compares
 * versions number by number. Any failure along the way ends the check silently.
 */
#include "cli/update_check.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "base/json_io.h"
#include "base/text.h"
#include "cli/console.h"
#include "core/http_client.h"

#ifndef TEVRA_DEFAULT_MANIFEST_URL
#error "TEVRA_DEFAULT_MANIFEST_URL is set by the build"
#endif

namespace tevra::cli {

namespace {

// Turns one dotted part into a number, or 0 when it is not all digits after an optional '+'. For
// example, "12" gives 12 and "+4" gives 4, while "3-rc" and a value too large for 64 bits give 0.
uint64_t version_component(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || part.front() < '0' || part.front() > '9') return 0;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  return ec == std::errc() && end == part.data() + part.size() ? value : 0;
}

std::vector<uint64_t> version_components(std::string_view text) {
  // Every leading v is removed, so "v1.10.2" splits into 1, 10 and 2; an empty text still gives
  // one component, 0.
  text = trim_unicode(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<uint64_t> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(version_component(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

ServiceAddress manifest_url(const EnvLookup& env) {
  return configured_service_url(env, "TEVRA_UPDATE_URL", TEVRA_DEFAULT_MANIFEST_URL,
                                "업데이트 확인을 건너뜁니다", AddressUse::Whole);
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = version_components(candidate);
  const auto b = version_components(current);
  // A missing component counts as 0, so 1.2 and 1.2.0 are equal and neither is newer; 1.10 beats
  // 1.9 because the parts compare as numbers.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const uint64_t x = i < a.size() ? a[i] : 0;
    const uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::optional<Manifest> fetch_manifest(const std::string& url, std::chrono::milliseconds limit) {
  HttpClientOptions options;
  options.overall_limit = limit;
  options.max_body_bytes = max_manifest_bytes;
  HttpClient http(options);
  HttpRequest request;
  request.method = HttpRequest::Method::Get;
  request.url = url;
  const auto response = http.send(request);
  // Any send failure means no manifest, and the check then ends quietly.
  if (!response) return std::nullopt;
  return read_manifest(response->body);
}

std::optional<Manifest> read_manifest(std::string_view body) {
  // Rejects invalid UTF-8 and a body that starts with a UTF-8 byte-order mark.
  if (!is_valid_utf8(body) || body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  const auto manifest = parse_json(body);
  if (!manifest) return std::nullopt;
  const Json* version = find_member(*manifest, "version");
  if (version == nullptr || !version->is_string() ||
      version->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  const Json* link = find_member(*manifest, "url");
  // An absent or non-string url becomes empty, while the version must be a non-empty string.
  return Manifest{version->get<std::string>(),
                  link != nullptr && link->is_string() ? link->get<std::string>() : ""};
}

void check_for_update() {
  const ServiceAddress address = manifest_url();
  if (address.refusal) return;  // said at the start of the mode
  const auto manifest = fetch_manifest(address.url, update_check_limit);
  if (!manifest) return;
  if (is_newer_version(manifest->version, current_version)) {
    const std::string notice = "새 버전 v" + manifest->version + " 가 있습니다 (현재 v" +
                               std::string(current_version) +
                               ").\n\n아래에서 새 exe를 받아 교체하세요:\n" + manifest->url;
    print("\n🆕 " + notice);
    show_message_box(notice, "Lumivane 업데이트");
  } else {
    print("[버전] 최신입니다 (v" + std::string(current_version) + ").");
  }
}

}  // namespace tevra::cli
