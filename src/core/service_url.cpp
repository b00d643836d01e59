/*
 * Checks a configured service address in stages (characters, then scheme, then authority, then
 * query or fragment) and returns the first refusal text found. It also turns an environment
 * variable into the run's address. service_url_refusal cuts the authority out of the url and hands
 * it, with the lowered scheme, to authority_refusal, which uses host_of to split off any port.
 * configured_service_url falls back to the built-in address only when the variable is unset or
 * empty.
 */
#include "core/service_url.h"

#include "base/text.h"

namespace tevra {

namespace {

constexpr std::string_view k_bad_characters = "주소에 공백, 제어 문자나 ASCII 밖의 문자가 있습니다";
constexpr std::string_view k_no_scheme = "주소에 scheme이 없습니다(https://로 시작해야 합니다)";
constexpr std::string_view k_bad_scheme =
    "scheme은 https여야 합니다(http는 이 컴퓨터 안의 주소에만 쓸 수 있습니다)";
constexpr std::string_view k_bad_host =
    "http://는 이 컴퓨터 안의 주소(127.0.0.1, localhost, [::1])에만 쓸 수 있습니다";
constexpr std::string_view k_bad_form = "호스트 이름이 없거나 주소 형식이 잘못되었습니다";
constexpr std::string_view k_query_or_fragment =
    "주소에 쿼리(?)나 프래그먼트(#)가 있습니다(요청 경로를 주소 끝에 붙이므로 쓸 수 없습니다)";

// The host of an authority ("[::1]:80" gives "[::1]"), or nothing when its form is wrong.
std::optional<std::string_view> host_of(std::string_view authority) {
  std::string_view host;
  // A bracketed IPv6 host runs through its closing bracket, so colons inside it are not taken for
  // a port: "[::1]:8080" gives host "[::1]" and rest ":8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  const std::string_view rest = authority.substr(host.size());
  // Anything after the host other than a port, as in "[::1]x", is a wrong form, and so is an empty
  // host, as in ":443".
  if (host.empty() || (!rest.empty() && !rest.starts_with(':'))) return std::nullopt;
  return host;
}

// Over plain HTTP nothing may make the host look like another one; over HTTPS a user name before
// the host is the service's business, but the host must be there.
std::optional<std::string_view> authority_refusal(std::string_view scheme,
                                                  std::string_view authority) {
  if (scheme == "https") {
    const auto at = authority.rfind('@');
    if (!host_of(at == std::string_view::npos ? authority : authority.substr(at + 1))) {
      return k_bad_form;
    }
    return std::nullopt;
  }
  // Over http any '@' is refused before the host is read.
  if (authority.find('@') != std::string_view::npos) return k_bad_form;
  const auto host = host_of(authority);
  if (!host) return k_bad_form;
  const std::string lower = ascii_lower(*host);
  // The comparison ignores case and comes after the port is split off, so "LOCALHOST:8080" passes.
  if (lower != "127.0.0.1" && lower != "localhost" && lower != "[::1]") return k_bad_host;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> service_url_refusal(std::string_view url, AddressUse use) {
  if (!is_visible_ascii(url) || url.find_first_of(" \t") != std::string_view::npos) {
    return std::string(k_bad_characters);
  }
  const auto separator = url.find("://");
  // A url that starts with "://" counts as having no scheme.
  if (separator == std::string_view::npos || separator == 0) return std::string(k_no_scheme);
  const std::string scheme = ascii_lower(url.substr(0, separator));
  if (scheme != "https" && scheme != "http") return std::string(k_bad_scheme);
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto refusal = authority_refusal(scheme, authority)) return std::string(*refusal);
  // The whole url is searched, so a '?' or '#' anywhere refuses a base, while a Whole address may
  // keep them.
  if (use == AddressUse::Base && url.find_first_of("?#") != std::string_view::npos) {
    return std::string(k_query_or_fragment);
  }
  return std::nullopt;
}

ServiceAddress configured_service_url(const EnvLookup& env, const char* variable,
                                      std::string_view built_in, std::string_view consequence,
                                      AddressUse use) {
  const auto configured = env(variable);
  if (!configured || configured->empty()) return {std::string(built_in), std::nullopt};
  if (auto refusal = service_url_refusal(*configured, use)) {
    // A refused value gives an empty url, never the built-in one.
    return {"", std::string(variable) + " 값을 쓸 수 없어 " + std::string(consequence) + ": " +
                    *refusal};
  }
  return {*configured, std::nullopt};
}

}  // namespace tevra
