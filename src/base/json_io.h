// Reading and writing JSON text. nlohmann's default object keeps members in ascending byte order,
// which is the order every object of this program is written in.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tevra {

using Json = nlohmann::json;

// Deeper values are refused: the writer recurses once per level and must not run out of stack.
inline constexpr int max_json_depth = 128;

// Parses text that must hold exactly one JSON value; a NUL byte anywhere is an error. The error is
// the reader's description, its quote of the offending token cut to max_quoted_bytes.
Result<Json, std::string> parse_json(std::string_view text);

// Where a text named a member more than once within one object: the JSON Pointer (RFC 6901) of
// each repeated member, in the order the repeats were met. The value read keeps the last of them.
using DuplicateMembers = std::vector<std::string>;

// A value read from text, with the repeated members its value no longer shows.
struct ParsedJson {
  Json value;
  DuplicateMembers duplicates;
};

// parse_json, which builds the same value and fails with the same text, noting besides each
// repeated member name. As fast as parse_json: a message is read once, by this alone.
Result<ParsedJson, std::string> parse_json_noting_duplicates(std::string_view text);

// The pointers of `duplicates` that lie below `pointer` (a JSON Pointer), made relative to it:
// "/params/arguments/a" below "/params/arguments" is "/a".
DuplicateMembers duplicates_below(const DuplicateMembers& duplicates, std::string_view pointer);

// The first number of `text` (valid JSON) that the reader cannot hold as it is written, so that
// written again it would stand for another value or become another kind of number: an integer
// beyond 64 bits, a fraction with more digits than a double keeps. Nothing when every number
// survives being read and written (1.50 and 1e3 only change their spelling).
std::optional<std::string> first_inexact_number(std::string_view text);

// Compact UTF-8 text, non-ASCII unescaped, whole floats with a fractional part (70000.0), broken
// UTF-8 replaced by U+FFFD: the JSON library's own compact form, written without its serialiser.
std::string to_compact(const Json& value);
void write_json(JsonWriter& out, const Json& value);

// The member `name` of an object, or null when `value` is no object or has no such member.
const Json* find_member(const Json& value, std::string_view name);
Json* find_member(Json& value, std::string_view name);

// A nlohmann exception's text without its "[json.exception.…] " tag, the token it quotes cut to
// max_quoted_bytes.
std::string reader_error_text(const Json::exception& error);

// The kind of a value in the reader's words ("integer", "string", "sequence", "map" …), without
// the value itself.
std::string json_type_name(const Json& value);

// The reader's complaint about a value of the wrong type, for example
// "invalid type: integer `2`, expected a string".
std::string invalid_type_text(const Json& value, std::string_view expected);

}  // namespace tevra
