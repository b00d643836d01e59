// Turning a tool's outcome into the MCP tool-call result object.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json_io.h"
#include "mcp/tools/args.h"

namespace tevra::mcp {

inline constexpr size_t max_result_text_bytes = 900000;

// One text item holding the value's compact JSON text, isError false; a text over the limit is
// dropped and replaced by the size message, isError true. With `structured`, a value that is a
// JSON object is also the result's structuredContent.
Json tool_result(JsonText value, bool structured = false);
Json tool_result(const Json& value);

// One text item "오류: " + the error text, isError true. No size limit.
Json tool_error_result(std::string_view error_text);

}  // namespace tevra::mcp
