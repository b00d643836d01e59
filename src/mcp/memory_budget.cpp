#include "mcp/memory_budget.h"

namespace tevra::mcp {

bool MemoryBudget::take_or_wait(size_t bytes, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (bytes <= left_) {
    left_ -= bytes;
    return true;
  }
  waiting_.push_back(std::move(wake));
  return false;
}

void MemoryBudget::give_back(size_t bytes) {
  if (bytes == 0) return;
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    left_ += bytes;
    woken.swap(waiting_);
  }
  // Called without the lock: a woken owner may take again at once.
  for (auto& wake : woken) wake();
}

size_t MemoryBudget::left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

}  // namespace tevra::mcp
