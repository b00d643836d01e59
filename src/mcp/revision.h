// The MCP revisions this server speaks, and what each adds to a tools-only server.
#pragma once

#include <optional>
#include <string_view>

#include "base/json_io.h"

namespace tevra::mcp {

// Oldest first; a later one has everything of those before it.
enum class Revision { R2024_11_05, R2025_03_26, R2025_06_18, R2025_11_25 };

inline constexpr Revision oldest_revision = Revision::R2024_11_05;
inline constexpr Revision newest_revision = Revision::R2025_11_25;

std::string_view revision_name(Revision revision);
// The revision named exactly `name`, or nothing for one this server does not speak.
std::optional<Revision> parse_revision(std::string_view name);

// What initialize answers to the client's params: the revision it asks for when it is one of
// ours, the newest for any other string, and the oldest when it names none (or not as a string).
Revision negotiate_revision(const Json& params);

// Tool annotations (and their title) come with 2025-03-26.
inline bool has_annotations(Revision revision) { return revision >= Revision::R2025_03_26; }
// From 2025-03-26 the order tools' input schemas say that they take no other member
// ("additionalProperties": false); the 2024-11-05 listing keeps the bytes its clients know.
inline bool has_closed_order_schemas(Revision revision) {
  return revision >= Revision::R2025_03_26;
}

// A tool's top-level title, its outputSchema and structuredContent come with 2025-06-18.
inline bool has_structured_results(Revision revision) { return revision >= Revision::R2025_06_18; }

}  // namespace tevra::mcp
