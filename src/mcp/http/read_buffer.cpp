#include "mcp/http/read_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/fault.h"

namespace tevra::mcp {

ReadBuffer::~ReadBuffer() { shared_->give_back(charged_); }

void ReadBuffer::consume(size_t count) {
  begin_ += std::min(count, size());
  if (begin_ == end_) begin_ = end_ = 0;
}

ReadBuffer::Room ReadBuffer::make_room(size_t wanted, size_t limit,
                                       std::function<void(BudgetGrant)> granted) {
  // What is charged is what this limit needs: another limit would take too much or too little.
  TEVRA_DEBUG_ASSERT(limit_ == 0 || limit == limit_);
  limit_ = limit;
  if (capacity_ - end_ >= wanted) return Room::Ready;
  if (size() + wanted > limit) return Room::AtLimit;
  if (capacity_ - size() >= wanted) {
    // Enough once the data moves to the front.
    std::memmove(bytes_.get(), bytes_.get() + begin_, size());
    end_ = size();
    begin_ = 0;
    return Room::Ready;
  }
  // Doubling keeps a slowly arriving head from being copied once per piece.
  const size_t capacity = std::min(limit, std::max({own_, 2 * capacity_, size() + wanted}));
  if (capacity > own_ && charged_ == 0) {
    const size_t charge = limit - own_;
    if (!shared_->take_or_queue(charge, std::move(granted))) return Room::Waiting;
    charged_ = charge;
  }
  reallocate(capacity);
  return Room::Ready;
}

void ReadBuffer::add_granted(BudgetGrant grant) {
  TEVRA_DEBUG_ASSERT(grant.from(*shared_));
  charged_ += grant.adopt();
}

bool ReadBuffer::draw_from(MemoryBudget& shared) {
  if (charged_ > 0) return false;
  shared_ = &shared;
  return true;
}

void ReadBuffer::trim() {
  const size_t capacity = std::max(own_, size());
  if (capacity_ <= capacity) return;
  reallocate(capacity);
  if (capacity == own_) {
    shared_->give_back(charged_);
    charged_ = 0;
  }
}

void ReadBuffer::reallocate(size_t capacity) {
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size() > 0) std::memcpy(bytes.get(), bytes_.get() + begin_, size());
  end_ = size();
  begin_ = 0;
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

}  // namespace tevra::mcp
