/*
 * Holds unread bytes between begin_ and end_. Capacity beyond own_ is charged to shared_, and trim
 * and the destructor give that charge back.
 */
#include "mcp/read_buffer.h"

#include <algorithm>
#include <cstring>

namespace tevra::mcp {

ReadBuffer::~ReadBuffer() { shared_.give_back(charged_); }

void ReadBuffer::consume(size_t count) {
  begin_ += std::min(count, size());
  // Resetting an emptied buffer lets the next make_room use the whole capacity without moving
  // anything.
  if (begin_ == end_) begin_ = end_ = 0;
}

ReadBuffer::Room ReadBuffer::make_room(size_t wanted, size_t limit, std::function<void()> wake) {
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
  const size_t charge = capacity > own_ ? capacity - own_ : 0;
  if (charge > charged_) {
    // When shared_ cannot give the extra bytes now, nothing is reallocated and `wake` is handed to
    // it.
    if (!shared_.take_or_wait(charge - charged_, std::move(wake))) return Room::Waiting;
    charged_ = charge;
  }
  reallocate(capacity);
  return Room::Ready;
}

void ReadBuffer::trim() {
  const size_t capacity = std::max(own_, size());
  if (capacity_ <= capacity) return;
  reallocate(capacity);
  const size_t charge = capacity - own_;
  shared_.give_back(charged_ - charge);
  charged_ = charge;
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
