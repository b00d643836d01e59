// A fixed amount of memory that many owners draw from, so that their sum stays bounded however
// many of them grow at once.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace tevra::mcp {

class MemoryBudget;

// Bytes that a budget granted to a request that waited for them. They go back to the budget when
// the grant is dropped, unless its holder adopted them first, so that a grant that reaches nobody
// (its requester gone, or its delivery dropped) loses nothing. Move-only; not thread-safe: it
// belongs to whoever holds it. The budget must outlive it.
class BudgetGrant {
 public:
  BudgetGrant(MemoryBudget& budget, size_t bytes) : budget_(&budget), bytes_(bytes) {}
  BudgetGrant(BudgetGrant&& other) noexcept
      : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}
  BudgetGrant& operator=(BudgetGrant&& other) noexcept;
  ~BudgetGrant();

  size_t bytes() const { return bytes_; }
  bool from(const MemoryBudget& budget) const { return budget_ == &budget; }
  // The bytes become the caller's, to give back itself; the grant holds nothing after.
  size_t adopt() { return std::exchange(bytes_, 0); }

 private:
  MemoryBudget* budget_;
  size_t bytes_;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(size_t bytes) : left_(bytes) {}

  // Takes `bytes` and answers true when that many are left and nobody waits. Otherwise answers
  // false and queues the request: requests are served in the order they were made, as bytes
  // come back, and `granted` is called with a grant of the bytes once they have been taken for
  // this one (on the thread that gave them back, without a lock held). Thread-safe.
  bool take_or_queue(size_t bytes, std::function<void(BudgetGrant grant)> granted);

  // Takes `bytes` and answers true when that many are left and nobody waits; otherwise takes
  // nothing and answers false, without queueing. Thread-safe.
  bool try_take(size_t bytes);

  // Returns bytes taken earlier, and grants what waits as far as they reach. Thread-safe.
  void give_back(size_t bytes);

  size_t left() const;

 private:
  struct Request {
    size_t bytes;
    std::function<void(BudgetGrant)> granted;
  };

  mutable std::mutex mutex_;
  size_t left_;
  std::deque<Request> waiting_;
};

}  // namespace tevra::mcp
