/*
 * Implements Beast's basic_parser callbacks. The request line is copied into strings, and each
 * header field whose name matches a kept field, without regard to case, is copied into its slot in
 * fields_; other fields are dropped. Body bytes are appended only while keep_body_ is set. A
 * repeated kept field, or a transfer coding other than plain chunked, sets an error code that ends
 * parsing.
 */
#include "mcp/http/request.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <iterator>

#include "base/fault.h"

namespace tevra::mcp {

namespace http = boost::beast::http;

namespace {

struct KeptName {
  KeptField field;
  std::string_view name;
};
// Row i names the field whose value is i.
constexpr KeptName k_kept_names[] = {
    {KeptField::Host, "Host"},
    {KeptField::Origin, "Origin"},
    {KeptField::Authorization, "Authorization"},
    {KeptField::ContentType, "Content-Type"},
    {KeptField::SessionId, "mcp-session-id"},
    {KeptField::TransferEncoding, "Transfer-Encoding"},
    {KeptField::Expect, "Expect"},
    {KeptField::ProtocolVersion, "MCP-Protocol-Version"},
};
static_assert(std::size(k_kept_names) == kept_field_count);
// Checked at compile time so that a row index from kept_index can be cast straight to KeptField,
// as field(name) does.
static_assert([] {
  for (size_t i = 0; i < std::size(k_kept_names); ++i) {
    if (static_cast<size_t>(k_kept_names[i].field) != i) return false;
  }
  return true;
}());

// Linear search over the rows; the index returned equals the matching KeptField's value, by the
// assertion above.
std::optional<size_t> kept_index(std::string_view name) {
  for (size_t i = 0; i < std::size(k_kept_names); ++i) {
    if (boost::beast::iequals(name, k_kept_names[i].name)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> RequestParser::field(KeptField which) const {
  TEVRA_DEBUG_ASSERT(which != KeptField::Count);
  const auto& value = fields_[static_cast<size_t>(which)];
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

// A name outside the kept set answers nothing, just like a kept field that was absent.
std::optional<std::string_view> RequestParser::field(std::string_view name) const {
  const auto index = kept_index(name);
  if (!index) return std::nullopt;
  return field(static_cast<KeptField>(*index));
}

bool RequestParser::expects_continue() const {
  const auto expect = field(KeptField::Expect);
  // Compared without regard to case, so "100-Continue" counts too; a value holding any other text
  // besides it does not.
  return expect && boost::beast::iequals(*expect, "100-continue");
}

void RequestParser::on_request_impl(http::verb, string_view method, string_view target, int version,
                                    error_code&) {
  method_.assign(method.data(), method.size());
  target_.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
}

void RequestParser::on_field_impl(http::field, string_view name, string_view value,
                                  error_code& ec) {
  const auto index = kept_index(name);
  if (!index) return;
  auto& kept = fields_[*index];
  // A second occurrence in any case, e.g. "host" after "Host", fails the whole request with
  // bad_field rather than keeping either value.
  if (kept) {
    ec = http::error::bad_field;
    return;
  }
  kept.emplace(value.data(), value.size());
}

void RequestParser::on_header_impl(error_code& ec) {
  // The parser frames a body by a final "chunked" and ignores other codings; a body framed any
  // other way would be read as the next request, so only plain "chunked" is accepted.
  const auto coding = field(KeptField::TransferEncoding);
  if (coding && !boost::beast::iequals(*coding, "chunked")) ec = http::error::bad_transfer_encoding;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) {
  // The length is already known to be within the body limit.
  if (keep_body_ && length) body_.reserve(static_cast<size_t>(*length));
}

// Returns the full size so the parser treats every byte as consumed; when the body is discarded
// nothing is stored, but the parser still counts the bytes against its body limit.
std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  if (keep_body_) body_.append(body.data(), body.size());
  return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  if (keep_body_) body_.append(body.data(), body.size());
  return body.size();
}

}  // namespace tevra::mcp
