/*
 * Checks that each ClientError factory gives the expected kind and a display text made of a fixed
 * prefix for that kind followed by the payload as given. It also checks that status_text joins an
 * HTTP code with its standard reason phrase, or with an unknown marker when there is none. Both
 * tests are tables whose rows carry their own __LINE__, so SCOPED_TRACE points any failure at the
 * row that broke.
 */
#include "core/client_error.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(ClientError, DisplayTextsJoinPrefixAndPayloadUnchanged) {
  struct Case {
    int line;
    ClientError error;
    std::string_view display;
    ErrorKind kind;
  };
  // The row with an empty code still shows empty brackets, and the last row's newline and brackets
  // come through unescaped and untrimmed, so the payload is never altered.
  const Case cases[] = {
      {__LINE__, ClientError::api("00001", "조회 불가"), "Havik증권 오류 [00001]: 조회 불가",
       ErrorKind::Api},
      {__LINE__, ClientError::api("", "알 수 없는 오류"), "Havik증권 오류 []: 알 수 없는 오류",
       ErrorKind::Api},
      {__LINE__, ClientError::http_status("HTTP 503 Service Unavailable: 요청 실패"),
       "HTTP 오류: HTTP 503 Service Unavailable: 요청 실패", ErrorKind::HttpStatus},
      {__LINE__, ClientError::transport("Empty reply from server"),
       "HTTP 오류: Empty reply from server", ErrorKind::Transport},
      {__LINE__, ClientError::address_refused("주소 거부"), "HTTP 오류: 주소 거부",
       ErrorKind::AddressRefused},
      {__LINE__, ClientError::parse("응답 형식 오류(JSON 파싱 실패)"),
       "응답 파싱 실패: 응답 형식 오류(JSON 파싱 실패)", ErrorKind::Parse},
      {__LINE__, ClientError::auth("토큰 발급 실패(HTTP 401 Unauthorized)"),
       "인증 오류: 토큰 발급 실패(HTTP 401 Unauthorized)", ErrorKind::Auth},
      {__LINE__, ClientError::rate_limit("chart TR 레이트리밋(서버 스로틀). 잠시 후 재시도"),
       "레이트리밋 초과: chart TR 레이트리밋(서버 스로틀). 잠시 후 재시도", ErrorKind::RateLimit},
      {__LINE__, ClientError::secret("x"), "시크릿 저장소 오류: x", ErrorKind::Secret},
      {__LINE__, ClientError::invalid_input("종목코드가 비어있음"),
       "잘못된 입력: 종목코드가 비어있음", ErrorKind::InvalidInput},
      {__LINE__,
       ClientError::trading_disabled(
           "TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 허용)"),
       "주문 비활성/가드 차단: TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 "
       "허용)",
       ErrorKind::TradingDisabled},
      {__LINE__, ClientError::order_cap("x"), "주문 한도 차단: x", ErrorKind::OrderCap},
      {__LINE__, ClientError::order_journal("x"), "주문 기록 실패: x", ErrorKind::OrderJournal},
      {__LINE__, ClientError::order_not_sent("x"), "주문 미전송: x", ErrorKind::OrderNotSent},
      // An order's fate told by a failure keeps that failure's words.
      {__LINE__, ClientError::order_not_sent("x", ErrorKind::Transport), "HTTP 오류: x",
       ErrorKind::OrderNotSent},
      {__LINE__, ClientError::order_outcome_unknown("x", ErrorKind::Transport), "HTTP 오류: x",
       ErrorKind::OrderOutcomeUnknown},
      {__LINE__, ClientError::order_outcome_unknown("x", ErrorKind::HttpStatus), "HTTP 오류: x",
       ErrorKind::OrderOutcomeUnknown},
      {__LINE__, ClientError::order_outcome_unknown("x", ErrorKind::Parse), "응답 파싱 실패: x",
       ErrorKind::OrderOutcomeUnknown},
      {__LINE__, ClientError::http_status("line\n[bracket]"), "HTTP 오류: line\n[bracket]",
       ErrorKind::HttpStatus},
  };
  // Text and kind are checked separately because they can differ. An order failure given a cause
  // keeps the order's kind but takes the cause's prefix: Transport and HttpStatus both read as the
  // HTTP prefix, and Parse reads as the parsing one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.kind(), c.kind);
  }
}

TEST(ClientError, StatusTextHasCodeAndStandardReason) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // 299 sits in the success range yet gets the unknown marker, so only codes with a standard
  // phrase are named, not whole classes.
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  struct Case {
    int line;
    int status;
    std::string_view text;
  };
  // 427 and 430 sit between named codes and still get the marker, so neighbours of known codes are
  // not named by mistake.
  const Case cases[] = {
      {__LINE__, 424, "424 Failed Dependency"}, {__LINE__, 425, "425 Too Early"},
      {__LINE__, 426, "426 Upgrade Required"},  {__LINE__, 427, "427 <unknown status code>"},
      {__LINE__, 429, "429 Too Many Requests"}, {__LINE__, 430, "430 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(status_text(c.status), c.text);
  }
}

}  // namespace
}  // namespace tevra
