// Who waits for a call's answer: when its request arrived and whether the caller is still there.
// An order asks just before it leaves, so that nothing is sent for a caller that has stopped
// waiting: one that timed out may well send the same order again.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "base/clock.h"

namespace tevra {

// Set once, from any thread, when a caller goes away.
class Cancellation {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

// How long an order may wait from the moment its request arrived (in a queue, for the throttle,
// for an access token) before it is too late to send. It stays below the shortest client timeout
// that the program's own snippets set, so that no client has given up on an order that leaves.
inline constexpr std::chrono::seconds max_order_wait{10};

struct Caller {
  Instant arrived = steady_now();
  std::shared_ptr<const Cancellation> connection;  // the peer closed its connection
  std::shared_ptr<const Cancellation> request;     // the peer cancelled this request

  bool gone() const {
    return (connection && connection->cancelled()) || (request && request->cancelled());
  }
  // The moment after which an order of this caller is not sent any more.
  Instant order_deadline() const { return arrived + max_order_wait; }
  // Whether an order may still leave for this caller: it is there and its deadline has not
  // passed at `now`.
  bool order_may_leave(Instant now = steady_now()) const {
    return !gone() && now < order_deadline();
  }
};

}  // namespace tevra
