// The broker client's one error type. Outside the client only its display text is used.
#pragma once

#include <string>
#include <string_view>

namespace tevra {

enum class ErrorKind {
  Api,
  Http,
  Parse,
  Auth,
  RateLimit,
  Secret,
  InvalidInput,
  TradingDisabled,
  OrderCap,      // an order cap refused the order
  OrderJournal,  // the order could not be recorded, so it was not sent
  OrderNotSent,  // the order was held back: its caller had gone, or it came too late
};

class ClientError {
 public:
  static ClientError api(std::string code, std::string message);
  static ClientError http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
  static ClientError parse(std::string text) { return {ErrorKind::Parse, std::move(text)}; }
  static ClientError auth(std::string text) { return {ErrorKind::Auth, std::move(text)}; }
  static ClientError rate_limit(std::string text) {
    return {ErrorKind::RateLimit, std::move(text)};
  }
  static ClientError secret(std::string text) { return {ErrorKind::Secret, std::move(text)}; }
  static ClientError invalid_input(std::string text) {
    return {ErrorKind::InvalidInput, std::move(text)};
  }
  static ClientError trading_disabled(std::string text) {
    return {ErrorKind::TradingDisabled, std::move(text)};
  }
  static ClientError order_cap(std::string text) { return {ErrorKind::OrderCap, std::move(text)}; }
  static ClientError order_journal(std::string text) {
    return {ErrorKind::OrderJournal, std::move(text)};
  }
  static ClientError order_not_sent(std::string text) {
    return {ErrorKind::OrderNotSent, std::move(text)};
  }

  ErrorKind kind() const { return kind_; }
  // The payload without the kind's prefix; for Api the message, with the code apart.
  const std::string& text() const { return text_; }
  const std::string& code() const { return code_; }
  // The kind's Korean prefix followed by the payload, unchanged.
  std::string display() const;

 private:
  ClientError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;
  std::string code_;  // Api only
};

// "401 Unauthorized"; a code without a standard reason gets "<unknown status code>".
std::string status_text(int status);

}  // namespace tevra
