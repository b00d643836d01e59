// The registration and uninstall edits of a host configuration file, as pure functions of its
// text and document, so that the file code and the fuzz target run the same merge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json_io.h"
#include "base/result.h"

namespace tevra::cli {

// Why a file is left as it is: "기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(" + why +
// ")".
std::string kept_as_is_text(std::string_view why);

// Why a file whose number `number` the program could not write back exactly is left as it is:
// "기존 설정 파일에 정확히 다시 쓸 수 없는 숫자가 있어 그대로 둡니다(" + number + ")".
std::string inexact_number_text(std::string_view number);

// The JSON object a file's text holds. Text that is not valid UTF-8, starts with a byte-order
// mark, does not parse or holds no object gives why the file is left as it is (kept_as_is_text);
// so does a number that would be written back as another value (inexact_number_text): another
// program's setting is never rounded.
Result<Json, std::string> host_config_document(std::string_view text);

// What is written for `document`: members sorted at every depth, two-space indent, no final line
// feed.
std::string host_config_text(const Json& document);

// The registration: "mcpServers" becomes an object if it is none, and its "tevra" gets
// "args" ["--stdio"] and "command" `executable`. An existing "tevra" object keeps every other
// member ("env" above all) as it is; one that is no object becomes the entry alone. Every other
// member of the document stays.
Json with_registration(Json document, std::string_view executable);

// The uninstall: the document without "mcpServers"' "tevra"; nothing when there is no such entry,
// and the file is then left as it is.
std::optional<Json> without_registration(Json document);

}  // namespace tevra::cli
