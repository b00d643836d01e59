// The small readers of outside text: the update manifest and version comparison, the service
// address check, and normalisation's text, number and integer readers. The first input byte picks
// the reader; the rest is its input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "cli/update_check.h"
#include "core/normalize.h"
#include "core/service_url.h"
#include "core/version.h"

namespace {

using tevra::Json;

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

// Comparison must be a strict order: never newer than itself, never newer both ways.
void check_versions(std::string_view a, std::string_view b) {
  using tevra::cli::is_newer_version;
  if (is_newer_version(a, a)) fail("a version is newer than itself", a);
  if (is_newer_version(a, b) && is_newer_version(b, a))
    fail("two versions newer than each other", a);
}

void read_manifest(std::string_view body) {
  const auto manifest = tevra::cli::read_manifest(body);
  if (!manifest) return;
  if (manifest->version.empty()) fail("a manifest without a version was read", body);
  check_versions(manifest->version, tevra::current_version);
}

void compare_versions(std::string_view input) {
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return check_versions(input, "0.4.0");
  check_versions(input.substr(0, newline), input.substr(newline + 1));
}

bool starts_with_loopback(std::string_view rest) {
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!rest.starts_with(host)) continue;
    const auto after = rest.substr(host.size());
    if (after.empty() || std::string_view(":/?#").find(after.front()) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// An accepted address speaks https, or plain http to this computer only.
void check_service_url(std::string_view url) {
  const auto refusal = tevra::service_url_refusal(url);
  const auto configured = tevra::configured_service_url(
      [&](const char*) { return std::optional<std::string>(url); }, "TEVRA_API_BASE_URL",
      "https://built-in.example", "요청을 보내지 않습니다");
  if (url.empty()) {
    if (configured.url != "https://built-in.example") fail("an empty setting was not ignored", url);
    return;
  }
  if (refusal.has_value() != configured.refusal.has_value()) fail("the two checks disagree", url);
  if (refusal) return;
  if (url.find_first_of("?#") != std::string_view::npos) {
    fail("a base address that request paths cannot follow was accepted", url);
  }
  const std::string lower = tevra::ascii_lower(url);
  if (lower.starts_with("https://")) return;
  if (!lower.starts_with("http://") || !starts_with_loopback(std::string_view(lower).substr(7))) {
    fail("an address off this computer was accepted over plain http", url);
  }
}

void read_numbers(std::string_view input) {
  static constexpr std::string_view aliases[] = {"a", "b"};
  // The input as a text member, and (when it parses) as any JSON value.
  Json row = {{"a", std::string(input)}};
  if (tevra::is_valid_utf8(input)) {
    (void)tevra::text_field(row, aliases);
    (void)tevra::number_field(row, aliases);
    (void)tevra::integer_field(row, aliases);
    (void)tevra::strip_market_prefix(input);
  }
  if (auto parsed = tevra::parse_json(input)) {
    row = {{"b", std::move(*parsed)}};
    (void)tevra::text_field(row, aliases);
    (void)tevra::number_field(row, aliases);
    (void)tevra::integer_field(row, aliases);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      read_manifest(input);
      break;
    case 1:
      compare_versions(input);
      break;
    case 2:
      check_service_url(input);
      break;
    default:
      read_numbers(input);
      break;
  }
  return 0;
}
