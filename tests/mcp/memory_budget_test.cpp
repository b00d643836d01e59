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

constexpr size_t k_limit = 4000;

TEST(ReadBuffer, GrowsPastItsOwnShareOnlyWithTheSharedBudget) {
  MemoryBudget shared(6000);
  ReadBuffer buffer(shared, 1000);
  const auto unexpected = [](size_t) { ADD_FAILURE() << "granted later"; };

  // The own share costs the budget nothing.
  ASSERT_EQ(buffer.make_room(100, k_limit, unexpected), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 1000u);
  EXPECT_EQ(shared.left(), 6000u);
  fill(buffer, 950);

  // The first growth takes what the limit needs at once; the buffer itself doubles.
  ASSERT_EQ(buffer.make_room(100, k_limit, unexpected), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 2000u);
  EXPECT_EQ(shared.left(), 3000u);
  EXPECT_EQ(buffer.data(), std::string(950, 'x'));
  fill(buffer, 1000);
  ASSERT_EQ(buffer.make_room(100, k_limit, unexpected), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 4000u);
  EXPECT_EQ(shared.left(), 3000u);

  // Past the limit nothing changes.
  fill(buffer, 2000);
  EXPECT_EQ(buffer.make_room(100, k_limit, unexpected), ReadBuffer::Room::AtLimit);
  EXPECT_EQ(buffer.capacity(), 4000u);

  // Consumed data makes room at the front before anything grows.
  buffer.consume(1000);
  ASSERT_EQ(buffer.make_room(1000, k_limit, unexpected), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffer.capacity(), 4000u);
  EXPECT_EQ(buffer.size(), 2950u);

  // Trimming keeps the data; back at the own share, everything taken goes back.
  buffer.trim();
  EXPECT_EQ(buffer.capacity(), 2950u);
  EXPECT_EQ(shared.left(), 3000u);
  buffer.consume(buffer.size());
  buffer.trim();
  EXPECT_EQ(buffer.capacity(), 1000u);
  EXPECT_EQ(shared.left(), 6000u);
}

TEST(ReadBuffer, WaitsInTurnAndIsGrantedWhatOthersGiveBack) {
  MemoryBudget shared(6000);
  std::vector<std::unique_ptr<ReadBuffer>> buffers;
  std::vector<size_t> granted(4, 0);
  for (size_t i = 0; i < 4; ++i) {
    buffers.push_back(std::make_unique<ReadBuffer>(shared, 1000));
    ASSERT_EQ(buffers[i]->make_room(100, k_limit, [](size_t) {}), ReadBuffer::Room::Ready);
    fill(*buffers[i], 1000);
  }
  // Two grow; the other two wait, in the order they asked.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto room =
        buffers[i]->make_room(100, k_limit, [&granted, i](size_t bytes) { granted[i] = bytes; });
    EXPECT_EQ(room, i < 2 ? ReadBuffer::Room::Ready : ReadBuffer::Room::Waiting);
  }
  EXPECT_EQ(shared.left(), 0u);

  buffers[1]->consume(1000);
  buffers[1]->trim();
  EXPECT_EQ(granted, (std::vector<size_t>{0, 0, 3000, 0}));
  EXPECT_EQ(shared.left(), 0u);
  buffers[2]->add_granted(granted[2]);
  EXPECT_EQ(buffers[2]->make_room(100, k_limit, [](size_t) {}), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffers[2]->capacity(), 2000u);

  // A buffer that ends gives back what it holds, and the next in line gets it.
  buffers[0].reset();
  EXPECT_EQ(granted[3], 3000u);
  shared.give_back(granted[3]);
  buffers.clear();
  EXPECT_EQ(shared.left(), 6000u);
}

}  // namespace
}  // namespace tevra::mcp
