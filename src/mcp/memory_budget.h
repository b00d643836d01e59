// A fixed amount of memory that many owners draw from, so that their sum stays bounded however
// many of them grow at once.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tevra::mcp {

class MemoryBudget {
 public:
  explicit MemoryBudget(size_t bytes) : left_(bytes) {}

  // Takes `bytes` and answers true when that many are left. Otherwise takes nothing, keeps `wake`
  // and calls it once, on the thread that next gives bytes back; the caller then tries again.
  // Thread-safe.
  bool take_or_wait(size_t bytes, std::function<void()> wake);

  // Returns bytes taken earlier and wakes every waiting owner. Thread-safe.
  void give_back(size_t bytes);

  size_t left() const;

 private:
  mutable std::mutex mutex_;
  size_t left_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace tevra::mcp
