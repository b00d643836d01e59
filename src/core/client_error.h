// The broker client's one error type: what happened (its kind) and its display text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra {

// What happened, so that callers can decide by it; display() shows it with the words of its
// prefix family (several kinds share "HTTP 오류: ").
enum class ErrorKind {
  Api,             // the brokerage answered with a result code other than success
  HttpStatus,      // an answer whose status is outside 2xx
  Transport,       // no complete answer: no connection, a passed limit, a body too large
  AddressRefused,  // the configured brokerage address was refused, so nothing was sent
  Parse,
  Auth,
  RateLimit,
  Secret,
  InvalidInput,
  TradingDisabled,
  OrderCap,             // an order cap refused the order
  OrderJournal,         // the order could not be recorded, so it was not sent
  OrderNotSent,         // the order provably did not leave: held back, or its request never left
  OrderOutcomeUnknown,  // the order may have reached the brokerage; only the account can tell
};

class ClientError {
 public:
  static ClientError api(std::string code, std::string message);
  static ClientError http_status(std::string text) {
    return {ErrorKind::HttpStatus, std::move(text)};
  }
  static ClientError transport(std::string text) { return {ErrorKind::Transport, std::move(text)}; }
  static ClientError address_refused(std::string text) {
    return {ErrorKind::AddressRefused, std::move(text)};
  }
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
  // An order the client held back before it left.
  static ClientError order_not_sent(std::string text) {
    return {ErrorKind::OrderNotSent, std::move(text)};
  }
  // An order whose fate a failure of kind `cause` told: one that never left (Transport), or one
  // that may have arrived (Transport, HttpStatus, Parse). Shown with the cause's prefix.
  static ClientError order_not_sent(std::string text, ErrorKind cause) {
    ClientError error(ErrorKind::OrderNotSent, std::move(text));
    error.cause_ = cause;
    return error;
  }
  static ClientError order_outcome_unknown(std::string text, ErrorKind cause) {
    ClientError error(ErrorKind::OrderOutcomeUnknown, std::move(text));
    error.cause_ = cause;
    return error;
  }

  ErrorKind kind() const { return kind_; }
  // The payload without the kind's prefix; for Api the message, with the code apart.
  const std::string& text() const { return text_; }
  const std::string& code() const { return code_; }
  // For an order's fate, the kind of the failure that told it; nothing for an order held back.
  const std::optional<ErrorKind>& cause() const { return cause_; }
  // The Korean prefix of the cause, or of the kind, followed by the payload, unchanged.
  std::string display() const;

 private:
  ClientError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;
  std::string code_;  // Api only
  std::optional<ErrorKind> cause_;
};

// "401 Unauthorized"; a code without a standard reason gets "<unknown status code>".
std::string status_text(int status);

}  // namespace tevra
