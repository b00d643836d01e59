#include "mcp/memory_budget.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mcp/read_buffer.h"

namespace tevra::mcp {
namespace {

void fill(ReadBuffer& buffer, size_t count) {
  const auto room = buffer.room();
  ASSERT_GE(room.size(), count);
  std::memset(room.data(), 'x', count);
  buffer.commit(count);
}

TEST(ReadBuffer, GrowsPastItsOwnShareOnlyWithTheSharedBudget) {
  MemoryBudget shared(3000);
  ReadBuffer buffer(shared, 1000);
  int wakes = 0;
  const auto wake = [&wakes] { ++wakes; };

  // The own share costs the budget nothing.
  ASSERT_EQ(buffer.make_room(100, 10000, wake), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 1000u);
  EXPECT_EQ(shared.left(), 3000u);
  fill(buffer, 950);

  // Growing doubles, and what passes the own share is taken from the budget.
  ASSERT_EQ(buffer.make_room(100, 10000, wake), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 2000u);
  EXPECT_EQ(shared.left(), 2000u);
  EXPECT_EQ(buffer.data(), std::string(950, 'x'));
  fill(buffer, 1000);

  // Past the limit nothing changes.
  EXPECT_EQ(buffer.make_room(100, 2000, wake), ReadBuffer::Room::AtLimit);
  EXPECT_EQ(buffer.capacity(), 2000u);

  // Another owner holds the rest: this one waits, and is woken once when some comes back.
  ReadBuffer other(shared, 0);
  ASSERT_EQ(other.make_room(2000, 10000, wake), ReadBuffer::Room::Ready);
  EXPECT_EQ(shared.left(), 0u);
  EXPECT_EQ(buffer.make_room(100, 10000, wake), ReadBuffer::Room::Waiting);
  EXPECT_EQ(buffer.capacity(), 2000u);
  other.trim();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(shared.left(), 2000u);
  ASSERT_EQ(buffer.make_room(100, 10000, wake), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 4000u);
  EXPECT_EQ(shared.left(), 0u);

  // Consumed data makes room at the front before anything grows.
  buffer.consume(1900);
  fill(buffer, buffer.room().size());
  ASSERT_EQ(buffer.make_room(1000, 10000, wake), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 4000u);
  EXPECT_EQ(buffer.size(), 2100u);

  // Trimming keeps the data and gives back the rest.
  buffer.trim();
  EXPECT_EQ(buffer.capacity(), 2100u);
  EXPECT_EQ(shared.left(), 1900u);
  buffer.consume(buffer.size());
  buffer.trim();
  EXPECT_EQ(buffer.capacity(), 1000u);
  EXPECT_EQ(shared.left(), 3000u);
  EXPECT_EQ(wakes, 1);
}

TEST(ReadBuffer, GivesBackWhatItHoldsWhenItEnds) {
  MemoryBudget shared(8192);
  {
    ReadBuffer buffer(shared, 0);
    ASSERT_EQ(buffer.make_room(4096, 8192, [] {}), ReadBuffer::Room::Ready);
    EXPECT_EQ(shared.left(), 4096u);
  }
  EXPECT_EQ(shared.left(), 8192u);
}

}  // namespace
}  // namespace tevra::mcp
