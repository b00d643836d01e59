/*
 * Keeps a locked count of bytes left and a first-in, first-out queue of waiting requests.
 * give_back refills the count and grants waiters, and BudgetCharge holds one changing amount.
 */
#include "mcp/memory_budget.h"

#include <vector>

namespace tevra::mcp {

bool MemoryBudget::take_or_queue(size_t bytes, std::function<void()> granted) {
  std::lock_guard lock(mutex_);
  // A non-empty queue blocks even a request that would fit, so earlier requests are not passed by
  // smaller ones.
  if (waiting_.empty() && bytes <= left_) {
    left_ -= bytes;
    return true;
  }
  waiting_.push_back({bytes, std::move(granted)});
  return false;
}

bool MemoryBudget::try_take(size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!waiting_.empty() || bytes > left_) return false;
  left_ -= bytes;
  return true;
}

void MemoryBudget::give_back(size_t bytes) {
  if (bytes == 0) return;
  std::vector<std::function<void()>> granted;
  {
    std::lock_guard lock(mutex_);
    left_ += bytes;
    while (!waiting_.empty() && waiting_.front().bytes <= left_) {
      left_ -= waiting_.front().bytes;
      granted.push_back(std::move(waiting_.front().granted));
      waiting_.pop_front();
    }
  }
  // Grants run after the lock is released, so one that takes or gives back bytes does not deadlock
  // on the mutex.
  for (auto& grant : granted) grant();
}

size_t MemoryBudget::left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

bool BudgetCharge::hold(size_t bytes) {
  // Dropping first means that a failed hold leaves nothing held.
  drop();
  if (!budget_.try_take(bytes)) return false;
  bytes_ = bytes;
  return true;
}

void BudgetCharge::drop() {
  budget_.give_back(bytes_);
  bytes_ = 0;
}

}  // namespace tevra::mcp
