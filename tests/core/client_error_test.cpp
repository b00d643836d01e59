#include "core/client_error.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(ClientError, DisplayTextsJoinPrefixAndPayloadUnchanged) {
  struct Case {
    int line;
    ClientError error;
    std::string_view display;
  };
  const Case cases[] = {
      {__LINE__, ClientError::api("00001", "조회 불가"), "Havik증권 오류 [00001]: 조회 불가"},
      {__LINE__, ClientError::api("", "알 수 없는 오류"), "Havik증권 오류 []: 알 수 없는 오류"},
      {__LINE__, ClientError::http("HTTP 503 Service Unavailable: 요청 실패"),
       "HTTP 오류: HTTP 503 Service Unavailable: 요청 실패"},
      {__LINE__, ClientError::parse("응답 형식 오류(JSON 파싱 실패)"),
       "응답 파싱 실패: 응답 형식 오류(JSON 파싱 실패)"},
      {__LINE__, ClientError::auth("토큰 발급 실패(HTTP 401 Unauthorized)"),
       "인증 오류: 토큰 발급 실패(HTTP 401 Unauthorized)"},
      {__LINE__, ClientError::rate_limit("chart TR 레이트리밋(서버 스로틀). 잠시 후 재시도"),
       "레이트리밋 초과: chart TR 레이트리밋(서버 스로틀). 잠시 후 재시도"},
      {__LINE__, ClientError::secret("x"), "시크릿 저장소 오류: x"},
      {__LINE__, ClientError::invalid_input("종목코드가 비어있음"),
       "잘못된 입력: 종목코드가 비어있음"},
      {__LINE__,
       ClientError::trading_disabled(
           "TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 허용)"),
       "주문 비활성/가드 차단: TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 "
       "허용)"},
      {__LINE__, ClientError::http("line\n[bracket]"), "HTTP 오류: line\n[bracket]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.error.display(), c.display);
  }
}

TEST(ClientError, StatusTextHasCodeAndStandardReason) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  struct Case {
    int line;
    int status;
    std::string_view text;
  };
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
