/*
 * Tests the update check. is_newer_version compares version texts, and read_manifest accepts only
 * a strict JSON manifest. manifest_url chooses between the built-in address and the
 * TEVRA_UPDATE_URL value, and fetch_manifest gives up at its time limit. The environment reaches
 * manifest_url as a lookup function, so the tests never read the real environment.
 */
#include "cli/update_check.h"

#include <gtest/gtest.h>

#include "support/held_port.h"

namespace tevra::cli {
namespace {

TEST(UpdateCheck, VersionComparison) {
  struct Case {
    int line;
    std::string_view candidate, current;
    bool newer;
  };
  // As the rows pin it: one or more leading lowercase "v" are dropped but "V" is not, and
  // surrounding spaces are ignored. A missing trailing component equals zero, so "0.4" is not
  // newer than "0.4.0". Components compare as numbers (10 > 9). A component above the 64-bit range
  // makes the candidate not newer, while 18446744073709551615 still counts.
  const Case cases[] = {
      {__LINE__, "0.4.1", "0.4.0", true},
      {__LINE__, "0.4", "0.4.0", false},
      {__LINE__, "v0.5.0", "0.4.0", true},
      {__LINE__, "vv0.5", "0.4.0", true},
      {__LINE__, "V1.0.0", "0.4.0", false},
      {__LINE__, "1.0.0-beta", "0.4.0", true},
      {__LINE__, "abc", "0.4.0", false},
      {__LINE__, "0.10.0", "0.9.9", true},
      {__LINE__, "0.3.9", "0.4.0", false},
      {__LINE__, " 0.4.1 ", "0.4.0", true},
      {__LINE__, "0.+5", "0.4", true},
      {__LINE__, "0.-5", "0.4", false},
      {__LINE__, "0.4.0.1", "0.4.0", true},
      {__LINE__, "99999999999999999999", "1", false},
      {__LINE__, "18446744073709551615", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer);
  }
}

TEST(UpdateCheck, ManifestReading) {
  using namespace std::string_view_literals;
  struct Case {
    int line;
    std::string_view body;
    std::optional<std::string> version, url;
  };
  // Only a JSON object with a non-empty string "version" is accepted, and a missing or non-string
  // "url" becomes empty text. A byte-order mark, an invalid UTF-8 byte, a trailing NUL (kept by
  // the sv literal) or an empty body each yield nothing.
  const Case cases[] = {
      {__LINE__, R"({"version":"0.5.0","url":"https://x.example/l.exe"})", "0.5.0",
       "https://x.example/l.exe"},
      {__LINE__, R"({"version":"0.5.0"})", "0.5.0", ""},
      {__LINE__, R"({"version":"0.5.0","url":7})", "0.5.0", ""},
      {__LINE__, R"({"version":""})", std::nullopt, std::nullopt},
      {__LINE__, R"({"version":5})", std::nullopt, std::nullopt},
      {__LINE__, R"(["0.5.0"])", std::nullopt, std::nullopt},
      {__LINE__, "\xEF\xBB\xBF{\"version\":\"0.5.0\"}", std::nullopt, std::nullopt},
      {__LINE__, "{\"version\":\"0.5\xFF\"}", std::nullopt, std::nullopt},
      {__LINE__, "{\"version\":\"0.5.0\"}\0"sv, std::nullopt, std::nullopt},
      {__LINE__, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto manifest = read_manifest(c.body);
    // Presence is asserted first, so the dereferences of c.version and c.url below run only for
    // accepted rows.
    ASSERT_EQ(manifest.has_value(), c.version.has_value());
    if (!manifest) continue;
    EXPECT_EQ(manifest->version, *c.version);
    EXPECT_EQ(manifest->url, *c.url);
  }
}

TEST(UpdateCheck, ManifestAddressFollowsTheServiceRule) {
  // The lambda plays the environment, returning the same value whatever name is asked for.
  const auto url = [](std::optional<std::string> value) {
    return manifest_url([value](const char*) { return value; });
  };
  EXPECT_TRUE(url(std::nullopt).url.ends_with("/lumivane/cli-latest.json"));
  // An empty value counts as unset and falls back to the built-in address.
  EXPECT_EQ(url("").url, url(std::nullopt).url);
  EXPECT_EQ(url("http://127.0.0.1:9/m.json").url, "http://127.0.0.1:9/m.json");
  // Used whole, it may carry a query.
  EXPECT_EQ(url("https://mirror.example/m.json?channel=beta").url,
            "https://mirror.example/m.json?channel=beta");
  // Plain http to a host outside this machine is refused: url stays empty and refusal holds the
  // text the user sees.
  const ServiceAddress refused = url("http://evil.test/m.json");
  EXPECT_EQ(refused.url, "");
  EXPECT_EQ(refused.refusal,
            "TEVRA_UPDATE_URL 값을 쓸 수 없어 업데이트 확인을 건너뜁니다: http://는 이 컴퓨터 안의 "
            "주소(127.0.0.1, localhost, [::1])에만 쓸 수 있습니다");
}

TEST(UpdateCheck, AServerThatNeverAnswersEndsTheCheckAtItsLimit) {
  test::SilentListener silent;
  // The listener never answers, so only the 200 ms limit can end the call, and the result must be
  // empty.
  EXPECT_FALSE(fetch_manifest(silent.url() + "/m.json", std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace tevra::cli
