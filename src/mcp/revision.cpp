/*
 * Maps each Revision to its name through a table indexed by the enum value, and picks the revision
 * initialize answers with.
 */
#include "mcp/revision.h"

namespace tevra::mcp {

namespace {

// By Revision.
constexpr std::string_view k_names[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

}  // namespace

std::string_view revision_name(Revision revision) { return k_names[static_cast<size_t>(revision)]; }

std::optional<Revision> parse_revision(std::string_view name) {
  for (size_t i = 0; i < std::size(k_names); ++i) {
    if (k_names[i] == name) return static_cast<Revision>(i);
  }
  return std::nullopt;
}

Revision negotiate_revision(const Json& params) {
  const Json* asked = params.is_object() ? find_member(params, "protocolVersion") : nullptr;
  if (asked == nullptr || !asked->is_string()) return oldest_revision;
  // Params that are not an object count as naming none, so they give the oldest.
  return parse_revision(asked->get_ref<const std::string&>()).value_or(newest_revision);
}

}  // namespace tevra::mcp
