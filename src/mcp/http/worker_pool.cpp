/*
 * Runs jobs on a fixed set of threads that take them from one queue under a mutex. try_submit
 * refuses once jobs queued plus running reach threads + queue_bound, and a thread lowers that
 * count after its job ends. The destructor sets stopping_, takes the queue and joins, so waiting
 * jobs are destroyed only after every thread has exited.
 */
#include "mcp/http/worker_pool.h"

namespace tevra::mcp {

WorkerPool::WorkerPool(size_t threads, size_t queue_bound) : bound_(threads + queue_bound) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool WorkerPool::try_submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Counted until it has run, so that the bound holds however quickly threads pick jobs up.
    if (stopping_ || unfinished_ >= bound_) return false;
    queue_.push_back(std::move(job));
    ++unfinished_;
  }
  ready_.notify_one();
  return true;
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    // The job and what it captured are destroyed before its count is released, so that cleanup
    // stays within the bound.
    job = nullptr;
    std::lock_guard lock(mutex_);
    --unfinished_;
  }
}

}  // namespace tevra::mcp
