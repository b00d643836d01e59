// A fixed amount of memory that many owners draw from, so that their sum stays bounded however
// many of them grow at once.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tevra::mcp {

class MemoryBudget {
 public:
  explicit MemoryBudget(size_t bytes) : left_(bytes) {}

  // Takes `bytes` and answers true when that many are left and nobody waits. Otherwise answers
  // false and queues the request: requests are served in the order they were made, as bytes
  // come back, and `granted` is called once the bytes have been taken for this one (on the
  // thread that gave them back, without a lock held). Granted bytes belong to the requester,
  // which gives them back even when it no longer needs them. Thread-safe.
  bool take_or_queue(size_t bytes, std::function<void()> granted);

  // Returns bytes taken earlier, and grants what waits as far as they reach. Thread-safe.
  void give_back(size_t bytes);

  size_t left() const;

 private:
  struct Request {
    size_t bytes;
    std::function<void()> granted;
  };

  mutable std::mutex mutex_;
  size_t left_;
  std::deque<Request> waiting_;
};

}  // namespace tevra::mcp
