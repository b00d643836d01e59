/*
 * Checks token handling: when a cached token still counts as valid, how a token response is read
 * into a token and lifetime, and that read errors describe a broken answer without quoting it.
 * CountingSender stands in for the HTTP sender, so the last test can count how many requests a
 * TokenManager makes when the keys are missing or usable.
 */
#include <gtest/gtest.h>

#include "core/token_manager.h"

#include "core/credential_store.h"

namespace tevra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A token is valid while the elapsed time is below expires_in minus 300 s. With 86400, 86099 s are
// still valid and 86100 s are not. With 299 or 0 there is no positive window, so it is never
// valid.
TEST(Token, ValidityKeepsAMarginOfFiveMinutes) {
  struct Case {
    int line;
    uint64_t expires_in;
    milliseconds elapsed;
    bool valid;
  };
  const Case cases[] = {
      {__LINE__, 86400, seconds(86400 - 301), true},
      {__LINE__, 86400, seconds(86400 - 300), false},
      // No whole second fits under 300 − 300: the token serves only the request that fetched it.
      {__LINE__, 300, milliseconds(0), false},
      {__LINE__, 301, milliseconds(999), true},
      {__LINE__, 301, seconds(1), false},
      {__LINE__, 299, milliseconds(0), false},
      {__LINE__, 0, milliseconds(0), false},
  };
  // A default-constructed Instant serves as the fetch time for every case.
  const Instant start{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(token_valid({"t", start, c.expires_in}, start + c.elapsed), c.valid);
  }
  // A clock that went backwards counts as no time elapsed.
  EXPECT_TRUE(token_valid({"t", start + seconds(5), 400}, start));
}

TEST(Token, ReadsTheTokenResponse) {
  struct Case {
    int line;
    std::string_view body;
    std::string_view token;  // empty: refused with `error`
    uint64_t expires_in;
    std::string_view error;
  };
  // A missing expires_in becomes 86400, and unknown members are ignored. A lifetime given as a
  // string, a fraction or a negative number is refused, as are a repeated access_token and any
  // top-level value that is not an object.
  const Case cases[] = {
      {__LINE__, R"({"access_token":"abc"})", "abc", 86400, ""},
      {__LINE__, R"({"access_token":"abc","expires_in":299,"x":1})", "abc", 299, ""},
      {__LINE__, R"({"access_token":"abc","expires_in":"3600"})", "", 0,
       "`expires_in`: invalid type: string, expected u64"},
      {__LINE__, R"({"access_token":"abc","expires_in":1.5})", "", 0,
       "`expires_in`: invalid type: floating point, expected u64"},
      {__LINE__, R"({"access_token":"abc","expires_in":-1})", "", 0,
       "`expires_in`: invalid value: negative integer, expected u64"},
      {__LINE__, R"({"expires_in":10})", "", 0, "missing field `access_token`"},
      {__LINE__, R"({"access_token":"a","access_token":"b"})", "", 0,
       "duplicate field `access_token`"},
      {__LINE__, R"([1])", "", 0, "invalid type: sequence, expected struct TokenResponse"},
      {__LINE__, R"("abc")", "", 0, "invalid type: string, expected struct TokenResponse"},
      {__LINE__, R"({"access_token":5})", "", 0,
       "`access_token`: invalid type: integer, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto response = read_token_response(c.body);
    if (c.token.empty()) {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), c.error);
    } else {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->access_token, c.token);
      EXPECT_EQ(response->expires_in, c.expires_in);
    }
  }
}

// The reader's own texts quote what they read last; a token answer's faults are described by
// position and kind alone, so the token never reaches an error text.
TEST(Token, BrokenAnswersAreDescribedWithoutQuotingThem) {
  struct Case {
    int line;
    std::string body;
    std::string_view error;
  };
  const std::string secret = "SECRET-TOKEN-4711";
  // The 17-byte prefix {"access_token":" plus the secret's 17 bytes makes 34. The other byte
  // counts follow the same way.
  const Case cases[] = {
      {__LINE__, R"({"access_token":")" + secret, "JSON ends early, after 34 bytes"},
      {__LINE__, R"({"access_token":")" + secret + R"(",)", "JSON ends early, after 36 bytes"},
      {__LINE__, R"({"access_token":")" + secret + "\x01\"}",
       "JSON syntax error at byte 35 of 37: invalid string"},
      {__LINE__, R"({"access_token":)" + secret + "}",
       "JSON syntax error at byte 17 of 34: invalid literal"},
      {__LINE__, R"({"access_token":")" + secret + R"("} )" + secret,
       "JSON syntax error at byte 38 of 54: invalid literal"},
      {__LINE__, R"({"expires_in":1e999999,"access_token":")" + secret + R"("})",
       "JSON number out of range"},
      {__LINE__, R"({")" + secret + R"(" "x"})",
       "JSON syntax error at byte 24 of 25: unexpected token"},
      {__LINE__, "", "JSON ends early, after 0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto response = read_token_response(c.body);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), c.error);
    // Whatever the fault, the secret must not appear in the error text.
    EXPECT_EQ(response.error().find("SECRET"), std::string::npos);
  }
}

// Counts what would have gone to the brokerage.
class CountingSender final : public HttpSender {
 public:
  // Answers every request with a 200 that carries the token "t" and counts it, so a test sees how
  // many requests would have reached the network.
  Result<HttpResponse, HttpFailure> send(const HttpRequest&) override {
    ++sent;
    HttpResponse response;
    response.status = 200;
    response.body = R"({"access_token":"t"})";
    return response;
  }
  int sent = 0;
};

// A failing key source passes its own text through behind the auth label. An empty key or secret,
// or both, gives the nothing-stored text. In neither case is a request sent. Usable keys lead to
// exactly one request.
TEST(Token, WithoutUsableKeysNothingIsSent) {
  struct Case {
    int line;
    Result<Credentials, std::string> keys;
    std::string error;
  };
  const std::string nothing_stored(missing_keys_text(MissingKeys::NothingStored));
  const Case cases[] = {
      {__LINE__, unexpected(std::string("why, and what to do")), "인증 오류: why, and what to do"},
      {__LINE__, Credentials{"", ""}, "인증 오류: " + nothing_stored},
      {__LINE__, Credentials{"key", ""}, "인증 오류: " + nothing_stored},
      {__LINE__, Credentials{"", "secret"}, "인증 오류: " + nothing_stored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CountingSender sender;
    // The URL is never contacted: CountingSender answers in place of the network.
    TokenManager tokens("http://127.0.0.1:9", sender, [&] { return c.keys; });
    const auto token = tokens.get_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind(), ErrorKind::Auth);
    EXPECT_EQ(token.error().display(), c.error);
    EXPECT_EQ(sender.sent, 0);
  }
  CountingSender sender;
  TokenManager tokens("http://127.0.0.1:9", sender, known_credentials({"key", "secret"}));
  EXPECT_EQ(tokens.get_token().value(), "t");
  EXPECT_EQ(sender.sent, 1);
}

}  // namespace
}  // namespace tevra
