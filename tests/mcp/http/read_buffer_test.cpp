#include "mcp/http/read_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "mcp/http/memory_budget.h"
#include "support/fault_capture.h"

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

// What each grant holds; 0 for none.
std::vector<size_t> granted_bytes(const std::vector<std::optional<BudgetGrant>>& grants) {
  std::vector<size_t> bytes;
  for (const auto& grant : grants) bytes.push_back(grant ? grant->bytes() : 0);
  return bytes;
}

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
      EXPECT_EQ(buffer.make_room(step.wanted, k_limit,
                                 [](BudgetGrant) { ADD_FAILURE() << "granted later"; }),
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
  std::vector<std::optional<BudgetGrant>> granted(4);
  for (size_t i = 0; i < 4; ++i) {
    buffers.push_back(std::make_unique<ReadBuffer>(shared, 1000));
    ASSERT_EQ(buffers[i]->make_room(100, k_limit, [](BudgetGrant) {}), ReadBuffer::Room::Ready);
    fill(*buffers[i], 1000);
  }
  // Two grow; the other two wait, in the order they asked.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto room = buffers[i]->make_room(
        100, k_limit, [&granted, i](BudgetGrant grant) { granted[i] = std::move(grant); });
    EXPECT_EQ(room, i < 2 ? ReadBuffer::Room::Ready : ReadBuffer::Room::Waiting);
  }
  EXPECT_EQ(shared.left(), 0u);

  buffers[1]->consume(1000);
  buffers[1]->trim();
  EXPECT_EQ(granted_bytes(granted), (std::vector<size_t>{0, 0, 3000, 0}));
  EXPECT_EQ(shared.left(), 0u);
  buffers[2]->add_granted(std::move(*granted[2]));
  EXPECT_EQ(granted[2]->bytes(), 0u);
  EXPECT_EQ(buffers[2]->make_room(100, k_limit, [](BudgetGrant) {}), ReadBuffer::Room::Ready);
  EXPECT_EQ(buffers[2]->capacity(), 2000u);

  // A buffer that ends gives back what it holds, and the next in line gets it.
  buffers[0].reset();
  EXPECT_EQ(granted_bytes(granted), (std::vector<size_t>{0, 0, 0, 3000}));
  EXPECT_EQ(shared.left(), 0u);
  // A grant whose buffer is gone is dropped unadopted, and gives its bytes back.
  buffers[3].reset();
  granted[3].reset();
  EXPECT_EQ(shared.left(), 3000u);
  buffers.clear();
  EXPECT_EQ(shared.left(), 6000u);
}

TEST(ReadBuffer, DrawsFromAnotherBudgetOnlyWhileItHoldsNothingOfItsOwn) {
  MemoryBudget all(3000);
  MemoryBudget kept(3000);
  ReadBuffer buffer(all, 1000);
  ASSERT_EQ(buffer.make_room(100, k_limit, [](BudgetGrant) {}), ReadBuffer::Room::Ready);
  fill(buffer, 1000);
  ASSERT_TRUE(buffer.draw_from(kept));
  ASSERT_EQ(buffer.make_room(100, k_limit, [](BudgetGrant) {}), ReadBuffer::Room::Ready);
  EXPECT_TRUE(buffer.charged());
  EXPECT_EQ(all.left(), 3000u);
  EXPECT_EQ(kept.left(), 0u);
  EXPECT_FALSE(buffer.draw_from(all));
  // Given back where it was taken.
  buffer.consume(1000);
  buffer.trim();
  EXPECT_FALSE(buffer.charged());
  EXPECT_EQ(kept.left(), 3000u);
  EXPECT_EQ(all.left(), 3000u);
}

TEST(ReadBuffer, DebugBuildsRefuseAnotherLimitOrAnotherBudgetsGrant) {
  if (!debug_assertions) GTEST_SKIP() << "debug assertions are compiled out of this build";
  FaultCapture faults;
  MemoryBudget shared(6000);
  MemoryBudget other(6000);
  ReadBuffer buffer(shared, 1000);
  ASSERT_EQ(buffer.make_room(100, k_limit, [](BudgetGrant) {}), ReadBuffer::Room::Ready);
  EXPECT_THROW((void)buffer.make_room(100, k_limit + 1, [](BudgetGrant) {}), FaultUnwind);
  ASSERT_TRUE(other.try_take(10));
  EXPECT_THROW(buffer.add_granted(BudgetGrant(other, 10)), FaultUnwind);
  ASSERT_EQ(faults.reports().size(), 2u);
  EXPECT_TRUE(
      is_failed_assertion(faults.reports()[0], "read_buffer.cpp", "limit_ == 0 || limit == limit_"))
      << faults.reports()[0];
  EXPECT_TRUE(is_failed_assertion(faults.reports()[1], "read_buffer.cpp", "grant.from(*shared_)"))
      << faults.reports()[1];
  // The refused grant went back as it was dropped.
  EXPECT_EQ(other.left(), 6000u);
}

}  // namespace
}  // namespace tevra::mcp
