/*
 * Tests a pool that runs submitted jobs on a fixed number of threads and holds a bounded number
 * more in a queue, refusing any job beyond that at once. Gate jobs record their start under a
 * mutex and then block on one shared future, so a test can fill the threads and queue, check
 * refusals, and release everything with a single open(). Each Gate is declared before its pool, so
 * the pool and its threads are destroyed first.
 */
#include "mcp/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tevra::mcp {
namespace {

// Jobs that wait until the test opens the gate, and say when they have started.
class Gate {
 public:
  // The job captures this, so the Gate must outlive every job; order() lists names in the order
  // jobs began running, not the order they were submitted.
  std::function<void()> job(int name) {
    return [this, name] {
      {
        std::lock_guard lock(mutex_);
        started_.push_back(name);
      }
      // All jobs wait on the same shared future, so one open() releases those already blocked, and
      // jobs started later pass straight through.
      opened_.wait();
    };
  }
  // A promise's value can be set only once, so each Gate is opened once.
  void open() { open_.set_value(); }
  // Waits, within a generous deadline, until `count` jobs have started.
  bool started(size_t count) {
    // Polling with yield keeps Gate free of a condition variable; the deadline turns a hang into a
    // failed check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (started_.size() >= count) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  std::vector<int> order() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::promise<void> open_;
  // Built after open_ by declaration order; sharing the future lets several threads wait on it.
  std::shared_future<void> opened_ = open_.get_future().share();
  std::mutex mutex_;
  std::vector<int> started_;
};

TEST(WorkerPool, RefusesAtOnceBeyondItsThreadsAndQueueAndTakesJobsAgainOnceTheyEnd) {
  Gate gate;
  WorkerPool pool(2, 2);
  EXPECT_TRUE(pool.try_submit(gate.job(1)));
  EXPECT_TRUE(pool.try_submit(gate.job(2)));
  // Waiting for both to start makes sure jobs 3 and 4 go to the queue and do not land on an idle
  // thread.
  ASSERT_TRUE(gate.started(2));
  EXPECT_TRUE(pool.try_submit(gate.job(3)));
  EXPECT_TRUE(pool.try_submit(gate.job(4)));
  EXPECT_FALSE(pool.try_submit(gate.job(5)));  // two running, two waiting
  gate.open();
  ASSERT_TRUE(gate.started(4));
  // Every job ends; the pool takes a new one as soon as a place is free.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::atomic<bool> ran{false};
  // Retried because a worker may not yet have freed its place by the time the jobs have started.
  while (!pool.try_submit([&ran] { ran = true; }) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  while (!ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(ran);
  // Job 5 was refused and never ran, so exactly four names were recorded.
  EXPECT_EQ(gate.order().size(), 4u);
}

TEST(WorkerPool, StartsJobsInTheOrderTheyWereQueued) {
  Gate gate;
  WorkerPool pool(1, 4);
  // With one thread, job 1 runs and blocks while jobs 2 to 5 fill the four queue places, so all
  // five are accepted.
  for (int name = 1; name <= 5; ++name) ASSERT_TRUE(pool.try_submit(gate.job(name)));
  gate.open();
  ASSERT_TRUE(gate.started(5));
  EXPECT_EQ(gate.order(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(WorkerPool, EndsOnlyAfterTheJobsThatRun) {
  Gate gate;
  std::atomic<bool> finished{false};
  // With a queue of zero, a job is accepted only when a thread is idle.
  auto pool = std::make_unique<WorkerPool>(1, 0);
  ASSERT_TRUE(pool->try_submit([&] {
    gate.job(1)();
    finished = true;
  }));
  ASSERT_TRUE(gate.started(1));
  // The reset runs on its own thread because the destructor is expected to block until the running
  // job ends, and that job ends only after open() below.
  std::thread ending([&pool] { pool.reset(); });
  gate.open();
  ending.join();
  // finished can be true only if the destructor waited for the job.
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tevra::mcp
