// The tool calls still waiting for the brokerage, by session and request id, so that a
// notifications/cancelled can reach the call it names.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_io.h"
#include "core/caller.h"

namespace tevra::mcp {

class CallRegistry {
 private:
  using Calls = std::multimap<std::pair<std::string, std::string>, std::shared_ptr<Cancellation>>;

 public:
  // A registered call; dropping it takes the call out of the registry.
  class Entry {
   public:
    Entry(CallRegistry& registry, Calls::iterator position)
        : registry_(&registry), position_(position) {}
    Entry(Entry&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)), position_(other.position_) {}
    Entry& operator=(Entry&&) = delete;
    ~Entry();

   private:
    CallRegistry* registry_;
    Calls::iterator position_;
  };

  // Registers request `id` of `session`: a cancellation naming it sets `cancellation`.
  Entry add(std::string session, const Json& id, std::shared_ptr<Cancellation> cancellation);
  // Cancels every registered call of `session` with request id `id`. Thread-safe.
  void cancel(std::string_view session, const Json& id);

 private:
  std::mutex mutex_;
  Calls calls_;
};

}  // namespace tevra::mcp
