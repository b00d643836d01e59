// A connection's read buffer: its own small share of memory, and anything beyond that drawn from
// a budget shared by every connection.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "mcp/http/memory_budget.h"

namespace tevra::mcp {

class ReadBuffer {
 public:
  // `own` bytes cost the shared budget nothing; nothing is allocated before the first make_room.
  ReadBuffer(MemoryBudget& shared, size_t own) : shared_(&shared), own_(own) {}
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  // The bytes read and not yet consumed.
  std::string_view data() const { return {bytes_.get() + begin_, end_ - begin_}; }
  size_t size() const { return end_ - begin_; }
  size_t capacity() const { return capacity_; }
  void consume(size_t count);

  enum class Room { Ready, Waiting, AtLimit };

  // Makes at least `wanted` bytes of room after the data, growing to at most `limit` bytes in
  // all (the same limit on every call). The first growth past the own share takes everything up
  // to the limit from the shared budget at once, so that no buffer waits while it holds part of
  // what it needs. Ready: room() is at least that large. AtLimit: the data and that room would
  // pass the limit; nothing changed. Waiting: the budget has too little left; once the bytes
  // have been taken for this buffer, `granted` is called with their grant, from any thread. Its
  // caller hands the grant to add_granted and asks again; a grant that is dropped instead (the
  // buffer is gone) gives its bytes back.
  Room make_room(size_t wanted, size_t limit, std::function<void(BudgetGrant grant)> granted);
  // Adopts a grant of the shared budget that make_room waited for.
  void add_granted(BudgetGrant grant);
  std::span<char> room() { return {bytes_.get() + end_, capacity_ - end_}; }
  void commit(size_t count) { end_ += count; }

  // From now on, bytes beyond the own share come from `shared` instead. False, changing nothing,
  // while the buffer holds bytes of the other budget; call it only when no make_room waits.
  bool draw_from(MemoryBudget& shared);
  bool charged() const { return charged_ > 0; }

  // Shrinks to what the data needs, but never below the own share; back at the own share, it
  // gives back everything it took from the shared budget.
  void trim();

 private:
  void reallocate(size_t capacity);

  MemoryBudget* shared_;
  size_t own_;
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t charged_ = 0;  // taken from the shared budget: nothing, or what the limit needs
  size_t limit_ = 0;    // given to make_room, once it has been called
};

}  // namespace tevra::mcp
