/*
 * Builds ClientError values and turns them into the text a user sees. display() shows the cause
 * when one is set and otherwise the error's own kind. For Api it puts the brokerage's code in
 * brackets before the message; every other kind gets a fixed prefix from prefix(), followed by the
 * text unchanged. status_text() turns an HTTP status number into "code phrase" by a linear search
 * of a constant table of reason phrases.
 */
#include "core/client_error.h"

#include <string>

namespace tevra {

// The private constructor takes only kind and text, so code_ is set afterwards; for every other
// kind it stays empty.
ClientError ClientError::api(std::string code, std::string message) {
  ClientError error(ErrorKind::Api, std::move(message));
  error.code_ = std::move(code);
  return error;
}

namespace {

// Kinds that tell apart how a request failed still share the words that users know.
std::string_view prefix(ErrorKind kind) {
  // Every enumerator has a case, so the return after the switch is reached only for a value
  // outside them.
  switch (kind) {
    case ErrorKind::Api:  // its code comes between the words, see display()
      return {};
    case ErrorKind::HttpStatus:
    // These kinds give the user one wording for every way a request failed on the wire, while
    // callers can still tell them apart by kind().
    case ErrorKind::Transport:
    case ErrorKind::AddressRefused:
    case ErrorKind::OrderOutcomeUnknown:
      return "HTTP 오류: ";
    case ErrorKind::Parse:
      return "응답 파싱 실패: ";
    case ErrorKind::Auth:
      return "인증 오류: ";
    case ErrorKind::RateLimit:
      return "레이트리밋 초과: ";
    case ErrorKind::Secret:
      return "시크릿 저장소 오류: ";
    case ErrorKind::InvalidInput:
      return "잘못된 입력: ";
    case ErrorKind::TradingDisabled:
      return "주문 비활성/가드 차단: ";
    case ErrorKind::OrderCap:
      return "주문 한도 차단: ";
    case ErrorKind::OrderJournal:
      return "주문 기록 실패: ";
    case ErrorKind::OrderNotSent:
      return "주문 미전송: ";
  }
  // A value outside the enumerators gets no prefix, only its text.
  return {};
}

}  // namespace

std::string ClientError::display() const {
  // For example, order_outcome_unknown(text, ErrorKind::Parse) shows the parse prefix, not the
  // HTTP one. An order_not_sent without a cause shows its own kind's prefix.
  const ErrorKind shown = cause_.value_or(kind_);
  // Api does not use prefix(), which is empty for it; the code goes in brackets between the fixed
  // words and the message.
  if (shown == ErrorKind::Api) return "Havik증권 오류 [" + code_ + "]: " + text_;
  return std::string(prefix(shown)) + text_;
}

namespace {

// One row of the reason table: a status number and its standard phrase.
struct Reason {
  int code;
  std::string_view phrase;
};

// The IANA registry's reason phrases.
constexpr Reason k_reasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// The number always comes first. For example, 404 gives "404 Not Found", while 299 or -1 match no
// row and give "299 <unknown status code>" or "-1 <unknown status code>".
std::string status_text(int status) {
  std::string text = std::to_string(status) + " ";
  for (const auto& reason : k_reasons) {
    if (reason.code == status) return text.append(reason.phrase);
  }
  return text + "<unknown status code>";
}

}  // namespace tevra
