// Reading one HTTP/1.1 request: the request line, the few header fields the server looks at,
// kept exactly as sent, and the body when it is wanted.
#pragma once

#include <array>
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tevra::mcp {

// The header fields that are kept. Each may appear once: a second one makes the request
// malformed, because a guard must never have to choose between two values.
enum class KeptField {
  Host,
  Origin,
  Authorization,
  ContentType,
  SessionId,
  TransferEncoding,
  Expect,
  ProtocolVersion,
  Count  // not a field: how many there are
};
inline constexpr size_t kept_field_count = static_cast<size_t>(KeptField::Count);

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // Limits are set by the caller (header_limit, body_limit); the body is kept unless
  // discard_body is called before it arrives.
  RequestParser() = default;

  std::string_view method() const { return method_; }
  std::string_view target() const { return target_; }
  unsigned version() const { return version_; }

  // The field's value exactly as sent (without the blanks around it), or nothing when absent.
  std::optional<std::string_view> field(KeptField which) const;
  // The same by name, compared without regard to case; nothing for fields that are not kept.
  std::optional<std::string_view> field(std::string_view name) const;

  // True when the client waits for "100 Continue" before it sends the body.
  bool expects_continue() const;

  // Counts the body against the limit but keeps none of it.
  void discard_body() { keep_body_ = false; }
  std::string take_body() { return std::move(body_); }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  std::string method_;
  std::string target_;
  unsigned version_ = 11;
  std::array<std::optional<std::string>, kept_field_count> fields_;
  bool keep_body_ = true;
  std::string body_;
};

}  // namespace tevra::mcp
