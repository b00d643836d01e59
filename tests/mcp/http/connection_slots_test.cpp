#include "mcp/http/connection_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tevra::mcp {
namespace {

TEST(ConnectionSlots, ANewConnectionTakesTheSlotOfTheOldestUnprotectedOne) {
  ConnectionSlots slots(3);
  std::vector<ConnectionSlots::Id> evicted;
  const auto evict = [&evicted](ConnectionSlots::Id id) {
    return [&evicted, id] { evicted.push_back(id); };
  };
  enum class Act { Claim, OnEvict, Protect, Release };
  struct Step {
    int line;
    Act act;
    ConnectionSlots::Id id;  // Claim: the id expected, or none when `ok` is false
    bool ok;
    std::vector<ConnectionSlots::Id> evicted;  // so far
    size_t taken;
  };
  const Step steps[] = {
      {__LINE__, Act::Claim, 0, true, {}, 1},
      {__LINE__, Act::OnEvict, 0, true, {}, 1},
      {__LINE__, Act::Claim, 1, true, {}, 2},
      {__LINE__, Act::OnEvict, 1, true, {}, 2},
      {__LINE__, Act::Claim, 2, true, {}, 3},
      {__LINE__, Act::Protect, 1, true, {}, 3},
      // Full: the oldest that is not protected goes, and its slot passes on.
      {__LINE__, Act::Claim, 3, true, {0}, 3},
      {__LINE__, Act::Protect, 0, false, {0}, 3},
      {__LINE__, Act::Release, 0, true, {0}, 3},
      // One evicted before it said how it ends learns it when it does.
      {__LINE__, Act::Claim, 4, true, {0}, 3},
      {__LINE__, Act::OnEvict, 2, false, {0}, 3},
      {__LINE__, Act::Release, 2, true, {0}, 3},
      {__LINE__, Act::OnEvict, 3, true, {0}, 3},
      {__LINE__, Act::OnEvict, 4, true, {0}, 3},
      {__LINE__, Act::Protect, 4, true, {0}, 3},
      {__LINE__, Act::Protect, 4, true, {0}, 3},
      {__LINE__, Act::Claim, 5, true, {0, 3}, 3},
      {__LINE__, Act::Protect, 5, true, {0, 3}, 3},
      // Every slot protected: nothing is evicted, and the newcomer has no slot.
      {__LINE__, Act::Claim, 0, false, {0, 3}, 3},
      {__LINE__, Act::OnEvict, 4, true, {0, 3}, 3},
      {__LINE__, Act::Release, 3, true, {0, 3}, 3},
      // A protected connection that ends frees its slot.
      {__LINE__, Act::Release, 1, true, {0, 3}, 2},
      {__LINE__, Act::Release, 1, true, {0, 3}, 2},
      {__LINE__, Act::Claim, 6, true, {0, 3}, 3},
      {__LINE__, Act::Release, 6, true, {0, 3}, 2},
      {__LINE__, Act::Release, 4, true, {0, 3}, 1},
      {__LINE__, Act::Release, 5, true, {0, 3}, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    switch (step.act) {
      case Act::Claim: {
        const auto id = slots.claim();
        EXPECT_EQ(id.has_value(), step.ok);
        if (id && step.ok) {
          EXPECT_EQ(*id, step.id);
        }
        break;
      }
      case Act::OnEvict:
        EXPECT_EQ(slots.on_evict(step.id, evict(step.id)), step.ok);
        break;
      case Act::Protect:
        EXPECT_EQ(slots.protect(step.id), step.ok);
        break;
      case Act::Release:
        slots.release(step.id);
        break;
    }
    EXPECT_EQ(evicted, step.evicted);
    EXPECT_EQ(slots.taken(), step.taken);
  }
}

// Connections on several threads come, are evicted, protect themselves and end at once; the
// count holds, and every slot comes back.
TEST(ConnectionSlots, HoldsTheCountUnderConnectionsOnManyThreads) {
  constexpr size_t k_slots = 8;
  ConnectionSlots slots(k_slots);
  std::atomic<size_t> most{0};
  std::atomic<size_t> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<ConnectionSlots::Id> mine;
      for (int i = 0; i < 2000; ++i) {
        const auto id = slots.claim();
        if (!id) {
          ++refused;
        } else {
          slots.on_evict(*id, [] {});
          if ((i + t) % 7 == 0) slots.protect(*id);
          mine.push_back(*id);
        }
        size_t seen = slots.taken();
        size_t known = most.load();
        while (seen > known && !most.compare_exchange_weak(known, seen)) {
        }
        if (mine.size() > 3 || i % 5 == 0) {
          for (const auto held : mine) slots.release(held);
          mine.clear();
        }
      }
      for (const auto held : mine) slots.release(held);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(most.load(), k_slots);
  EXPECT_EQ(slots.taken(), 0u);
}

}  // namespace
}  // namespace tevra::mcp
