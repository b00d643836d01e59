/*
 * Turns a host file's text into a JSON object, or into the reason the file is kept as it is. It
 * writes documents back in a fixed format and adds or removes the "tevra" server entry. The
 * reading checks run in a fixed order, so a file gets the first reason that applies.
 */
#include "cli/host_config_merge.h"

#include "base/text.h"

namespace tevra::cli {

std::string kept_as_is_text(std::string_view why) {
  return "기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(" + std::string(why) + ")";
}

std::string inexact_number_text(std::string_view number) {
  return "기존 설정 파일에 정확히 다시 쓸 수 없는 숫자가 있어 그대로 둡니다(" + cut_quote(number) +
         ")";
}

Result<Json, std::string> host_config_document(std::string_view text) {
  if (!is_valid_utf8(text)) return unexpected(kept_as_is_text("UTF-8 아님"));
  // Order of refusal: invalid UTF-8, then a byte-order mark, then a parse failure, then a
  // non-object top level, then an inexact number.
  if (text.starts_with("\xEF\xBB\xBF")) return unexpected(kept_as_is_text("BOM"));
  auto document = parse_json(text);
  if (!document) return unexpected(kept_as_is_text(document.error()));
  if (!document->is_object()) return unexpected(kept_as_is_text("최상위가 객체가 아님"));
  // Runs last, on the original text, and only once the document is known to be an object.
  if (auto number = first_inexact_number(text)) return unexpected(inexact_number_text(*number));
  return std::move(*document);
}

std::string host_config_text(const Json& document) {
  // Indent of two spaces. Non-ASCII stays as UTF-8 instead of escapes, and invalid UTF-8 inside
  // strings is replaced rather than making dump throw.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json with_registration(Json document, std::string_view executable) {
  Json& servers = document["mcpServers"];
  if (!servers.is_object()) servers = Json::object();
  Json& entry = servers["tevra"];
  // What the user added to the entry (the trading switch and the order caps in "env") must
  // survive set-up run again: only the two members that registration owns are set.
  if (!entry.is_object()) entry = Json::object();
  entry["args"] = Json::array({"--stdio"});
  entry["command"] = executable;
  return document;
}

std::optional<Json> without_registration(Json document) {
  Json* servers = find_member(document, "mcpServers");
  // With no "mcpServers" or no "tevra" inside it, nothing is returned and nothing is erased, so
  // the caller writes no file.
  if (servers == nullptr || find_member(*servers, "tevra") == nullptr) return std::nullopt;
  servers->erase("tevra");
  return document;
}

}  // namespace tevra::cli
