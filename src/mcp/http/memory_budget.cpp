/*
 * Keeps a count of bytes left under one mutex. take_or_queue and try_take draw from it, and
 * give_back returns bytes and serves waiting requests from the front, in order, wrapping each in a
 * BudgetGrant that returns its bytes on destruction unless adopted.
 */
#include "mcp/http/memory_budget.h"

#include <utility>
#include <vector>

namespace tevra::mcp {

BudgetGrant& BudgetGrant::operator=(BudgetGrant&& other) noexcept {
  if (this != &other) {
    if (bytes_ > 0) budget_->give_back(bytes_);
    budget_ = other.budget_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

BudgetGrant::~BudgetGrant() {
  if (bytes_ > 0) budget_->give_back(bytes_);
}

bool MemoryBudget::take_or_queue(size_t bytes, std::function<void(BudgetGrant)> granted) {
  std::lock_guard lock(mutex_);
  // A request that would fit still queues while anyone waits, so a small request never overtakes a
  // larger one queued before it.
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
  std::vector<Request> granted;
  {
    std::lock_guard lock(mutex_);
    left_ += bytes;
    while (!waiting_.empty() && waiting_.front().bytes <= left_) {
      left_ -= waiting_.front().bytes;
      granted.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
  }
  // Callbacks run after the lock is released, so a callback may call back into the budget without
  // deadlocking.
  for (auto& request : granted) request.granted(BudgetGrant(*this, request.bytes));
}

size_t MemoryBudget::left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

}  // namespace tevra::mcp
