#include "mcp/http/connection_slots.h"

namespace tevra::mcp {

std::optional<ConnectionSlots::Id> ConnectionSlots::claim() {
  Evict victim;
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    if (taken_ < count_) {
      ++taken_;
    } else if (!evictable_.empty()) {
      // The slot passes on as it is: the evicted connection no longer counts.
      const auto oldest = evictable_.begin();
      victim = std::move(oldest->second);
      evictable_.erase(oldest);
    } else {
      return std::nullopt;
    }
    id = next_++;
    evictable_.emplace(id, nullptr);
  }
  // A connection that has not yet said how it ends finds out when it does (on_evict).
  if (victim) victim();
  return id;
}

bool ConnectionSlots::on_evict(Id id, Evict evict) {
  std::lock_guard lock(mutex_);
  if (const auto found = evictable_.find(id); found != evictable_.end()) {
    found->second = std::move(evict);
    return true;
  }
  return protected_.count(id) != 0;
}

bool ConnectionSlots::protect(Id id) {
  std::lock_guard lock(mutex_);
  if (evictable_.erase(id) != 0) {
    protected_.insert(id);
    return true;
  }
  return protected_.count(id) != 0;
}

void ConnectionSlots::release(Id id) {
  std::lock_guard lock(mutex_);
  if (evictable_.erase(id) != 0 || protected_.erase(id) != 0) --taken_;
}

size_t ConnectionSlots::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

}  // namespace tevra::mcp
