/*
 * Checks how form fields and URLs are built. `form_encode` turns ordered pairs into a form body
 * and `join_url` glues a base to a path. `service_url_refusal` judges an address either as a base
 * that gets paths appended or as a whole address. `api_base_url` turns a refusal into an empty URL
 * plus a message naming the variable.
 */
#include "core/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/broker_client.h"
#include "core/service_url.h"

namespace tevra {
namespace {

TEST(Url, FormEncodingAndJoining) {
  // A space becomes '+' and a literal '+' becomes %2B, so the two stay apart; '/', '=' and '&' are
  // escaped so a value cannot split a pair. Non-ASCII text is percent-encoded byte by byte; '*',
  // '-', '.' and '_' pass through, while '~' is escaped as %7E. Pairs keep the order given.
  EXPECT_EQ(form_encode({{"grant_type", "client_credentials"},
                         {"appkey", "a b+c/=&"},
                         {"appsecretkey", "키*-._~"},
                         {"scope", "oob"}}),
            "grant_type=client_credentials&appkey=a+b%2Bc%2F%3D%26&appsecretkey=%ED%82%A4*-._%7E&"
            "scope=oob");
  // Every trailing slash on the base is dropped before the path's own leading slash, so exactly
  // one slash joins them.
  EXPECT_EQ(join_url("https://h:8443///", "/oauth2/token"), "https://h:8443/oauth2/token");
  EXPECT_EQ(join_url("https://h:8443", "/oauth2/token"), "https://h:8443/oauth2/token");
}

// A brokerage address gets the request paths appended, so a query or a fragment would swallow
// them (the token request with the keys would go to the wrong path); the manifest address is
// used whole and may have them.
TEST(ServiceUrl, ABaseAddressHasNoQueryOrFragment) {
  struct Case {
    int line;
    std::string_view url;
    // Each optional holds the expected refusal text for that use.
    std::optional<std::string_view> base, whole;  // nothing: accepted
  };
  const std::string_view query_or_fragment =
      "주소에 쿼리(?)나 프래그먼트(#)가 있습니다(요청 경로를 주소 끝에 붙이므로 쓸 수 없습니다)";
  const std::string_view bad_host =
      "http://는 이 컴퓨터 안의 주소(127.0.0.1, localhost, [::1])에만 쓸 수 있습니다";
  const Case cases[] = {
      {__LINE__, "https://api.example:8443", std::nullopt, std::nullopt},
      {__LINE__, "https://api.example:8443/prefix/", std::nullopt, std::nullopt},
      {__LINE__, "https://api.example:8443?x=1", query_or_fragment, std::nullopt},
      {__LINE__, "https://api.example:8443/?", query_or_fragment, std::nullopt},
      {__LINE__, "https://api.example#", query_or_fragment, std::nullopt},
      {__LINE__, "http://127.0.0.1:9000/#top", query_or_fragment, std::nullopt},
      {__LINE__, "http://localhost:9000/m.json?channel=beta", query_or_fragment, std::nullopt},
      {__LINE__, "https://u:p@api.example/a?b#c", query_or_fragment, std::nullopt},
      // The host is judged first.
      {__LINE__, "http://example.com?x", bad_host, bad_host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(service_url_refusal(c.url), c.base);
    EXPECT_EQ(service_url_refusal(c.url, AddressUse::Base), c.base);
    EXPECT_EQ(service_url_refusal(c.url, AddressUse::Whole), c.whole);
    // The lambda ignores the variable name and returns the case's URL for any lookup.
    const ServiceAddress brokerage =
        api_base_url([&](const char*) { return std::optional<std::string>(c.url); });
    if (c.base) {
      // A refused base leaves no URL at all, so no request can be sent anywhere.
      EXPECT_EQ(brokerage.url, "");
      EXPECT_EQ(brokerage.refusal,
                "TEVRA_API_BASE_URL 값을 쓸 수 없어 증권사 요청을 모두 거부합니다: " +
                    std::string(*c.base));
    } else {
      EXPECT_FALSE(brokerage.refusal);
    }
  }
}

}  // namespace
}  // namespace tevra
