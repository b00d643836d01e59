// A fixed set of threads for work that may wait on the network, with a bounded queue in front.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tevra::mcp {

class WorkerPool {
 public:
  // Starts `threads` threads. Besides the jobs running, at most `queue_bound` wait.
  WorkerPool(size_t threads, size_t queue_bound);
  // Drops the jobs still waiting and waits for the running ones to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job and answers true; answers false at once, without the job, when every thread
  // has a job and `queue_bound` more wait. Jobs start in the order they were queued.
  // Thread-safe.
  bool try_submit(std::function<void()> job);

 private:
  void work();

  const size_t bound_;  // jobs queued or running
  size_t unfinished_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tevra::mcp
