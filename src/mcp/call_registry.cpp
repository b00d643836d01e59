/*
 * Keeps each call's cancellation under a session and compact-JSON id key. Entry erases its own
 * multimap node when destroyed, and cancel signals every entry under a matching key.
 */
#include "mcp/call_registry.h"

namespace tevra::mcp {

// A moved-from Entry has no registry and removes nothing.
CallRegistry::Entry::~Entry() {
  if (registry_ == nullptr) return;
  std::lock_guard lock(registry_->mutex_);
  registry_->calls_.erase(position_);
}

CallRegistry::Entry CallRegistry::add(std::string session, const Json& id,
                                      std::shared_ptr<Cancellation> cancellation) {
  std::lock_guard lock(mutex_);
  // The id is keyed by its compact JSON text, so the number 1 and the string "1" are different
  // calls.
  return Entry(*this, calls_.emplace(std::pair{std::move(session), to_compact(id)},
                                     std::move(cancellation)));
}

void CallRegistry::cancel(std::string_view session, const Json& id) {
  std::lock_guard lock(mutex_);
  const auto [first, last] = calls_.equal_range(std::pair{std::string(session), to_compact(id)});
  for (auto it = first; it != last; ++it) it->second->cancel();
}

}  // namespace tevra::mcp
