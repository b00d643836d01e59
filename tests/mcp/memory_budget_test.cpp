#include "mcp/memory_budget.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mcp/read_buffer.h"

namespace tevra::mcp {
namespace {

void fill(ReadBuffer& buffer, size_t count) {
  if (count == 0) return;
  const auto room = buffer.room();
  ASSERT_GE(room.size(), count);
  std::memset(room.data(), 'x', count);
  buffer.commit(count);
}

constexpr size_t k_limit = 4000;

TEST(ReadBuffer, GrowsPastItsOwnShareOnlyWithTheSharedBudget) {
  MemoryBudget shared(6000);
  ReadBuffer buffer(shared, 1000);
  // Each step fills and consumes, then asks for room (or trims, when it wants none).
  struct Step {
    int line;
    size_t fill;
    size_t consume;
    size_t wanted;
    ReadBuffer::Room room;
    size_t capacity;
    size_t left;
  };
  const Step steps[] = {
      // The own share costs the budget nothing.
      {__LINE__, 0, 0, 100, ReadBuffer::Room::Ready, 1000, 6000},
      // The first growth takes what the limit needs at once; the buffer itself doubles.
      {__LINE__, 950, 0, 100, ReadBuffer::Room::Ready, 2000, 3000},
      {__LINE__, 1000, 0, 100, ReadBuffer::Room::Ready, 4000, 3000},
      // Past the limit nothing changes.
      {__LINE__, 2000, 0, 100, ReadBuffer::Room::AtLimit, 4000, 3000},
      // Consumed data makes room at the front before anything grows.
      {__LINE__, 0, 1000, 1000, ReadBuffer::Room::Ready, 4000, 3000},
      // Trimming keeps the data; back at the own share, everything taken goes back.
      {__LINE__, 0, 0, 0, {}, 2950, 3000},
      {__LINE__, 0, 2950, 0, {}, 1000, 6000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    fill(buffer, step.fill);
    buffer.consume(step.consume);
    if (step.wanted == 0) {
      buffer.trim();
    } else {
      EXPECT_EQ(
          buffer.make_room(step.wanted, k_limit, [](size_t) { ADD_FAILURE() << "granted later"; }),
          step.room);
    }
    EXPECT_EQ(buffer.capacity(), step.capacity);
    EXPECT_EQ(shared.left(), step.left);
  }
  EXPECT_EQ(buffer.size(), 0u);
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

TEST(BudgetCharge, HoldsWhatTheBudgetHasLeftAndGivesItBack) {
  MemoryBudget shared(100);
  auto first = std::make_unique<BudgetCharge>(shared);
  BudgetCharge second(shared);
  struct Step {
    int line;
    BudgetCharge* charge;
    size_t bytes;  // 0: drop
    bool held;
    size_t first_held, second_held, left;
  };
  const Step steps[] = {
      {__LINE__, first.get(), 60, true, 60, 0, 40},
      // Never queued: what is not there is refused at once.
      {__LINE__, &second, 50, false, 60, 0, 40},
      // A new hold gives back the old one first.
      {__LINE__, first.get(), 30, true, 30, 0, 70},
      {__LINE__, &second, 50, true, 30, 50, 20},
      {__LINE__, first.get(), 0, true, 0, 50, 50},
      {__LINE__, first.get(), 51, false, 0, 50, 50},
      {__LINE__, first.get(), 50, true, 50, 50, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    if (step.bytes == 0) {
      step.charge->drop();
    } else {
      EXPECT_EQ(step.charge->hold(step.bytes), step.held);
    }
    EXPECT_EQ(first->held(), step.first_held);
    EXPECT_EQ(second.held(), step.second_held);
    EXPECT_EQ(shared.left(), step.left);
  }
  // A charge that ends gives back what it holds.
  first.reset();
  EXPECT_EQ(shared.left(), 50u);
}

TEST(BudgetCharge, NeverOvertakesARequestThatWaits) {
  MemoryBudget shared(100);
  bool granted = false;
  EXPECT_FALSE(shared.take_or_queue(150, [&granted] { granted = true; }));
  BudgetCharge charge(shared);
  EXPECT_FALSE(charge.hold(10));
  EXPECT_EQ(shared.left(), 100u);
  shared.give_back(50);
  EXPECT_TRUE(granted);
  EXPECT_EQ(shared.left(), 0u);
  shared.give_back(150);
  EXPECT_TRUE(charge.hold(10));
  EXPECT_EQ(shared.left(), 140u);
}

}  // namespace
}  // namespace tevra::mcp
