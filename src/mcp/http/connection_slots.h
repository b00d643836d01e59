// The HTTP server's connection slots, and whose slot a new connection takes when none is free:
// that of the oldest connection whose client has not yet shown the bearer token. A local program
// without the token can then hold every slot only until someone else connects, and never the slot
// of a client that has shown it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace tevra::mcp {

class ConnectionSlots {
 public:
  using Id = uint64_t;
  // Starts ending a connection whose slot was taken. Called on the thread that took it, without
  // the lock held; it must only hand the work to the connection's own thread.
  using Evict = std::function<void()>;

  explicit ConnectionSlots(size_t count) : count_(count) {}

  // A slot for a new connection, which may be evicted until protect(): a free one, or else the
  // slot of the oldest connection that may be evicted, whose Evict is called before this
  // returns. Nothing when every slot belongs to a protected connection. Thread-safe, like all.
  std::optional<Id> claim();
  // How the connection in `id` is ended should its slot be taken. False when it has been taken
  // already: the connection is to end at once.
  bool on_evict(Id id, Evict evict);
  // The connection keeps its slot until it ends. False when the slot has been taken already.
  bool protect(Id id);
  // The connection in `id` has ended: its slot comes free, unless another connection took it.
  void release(Id id);

  // Slots held by connections, protected or not.
  size_t taken() const;

 private:
  mutable std::mutex mutex_;
  const size_t count_;
  size_t taken_ = 0;
  Id next_ = 0;
  std::map<Id, Evict> evictable_;  // ids grow, so the first is the oldest
  std::unordered_set<Id> protected_;
};

}  // namespace tevra::mcp
