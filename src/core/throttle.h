// Per-transaction token buckets that refuse a request before it leaves the machine.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace tevra {

struct BucketParams {
  std::string_view tr_key;
  double capacity;
  double per_second;
};

// The key's row of the bucket table; keys without a row of their own get the last row.
BucketParams bucket_params(std::string_view tr_key);

class Throttle {
 public:
  explicit Throttle(Clock clock = steady_now) : clock_(std::move(clock)) {}

  // Takes one token from the key's bucket (a new key starts full) and answers true, or answers
  // false and takes nothing. Refusals cost nothing. Thread-safe.
  bool try_acquire(std::string_view tr_key);

  // For a request that follows one its call already made (a chart's next page): takes a token
  // and answers zero when one is there and fewer requests than the bucket's burst left in the
  // last second, so that a paced series never exceeds the burst in any second; otherwise takes
  // nothing and answers how long to wait before asking again (at most a second). Thread-safe.
  std::chrono::nanoseconds pace(std::string_view tr_key);

  // A request of the key leaves now: what pace counts. Thread-safe.
  void sent(std::string_view tr_key);

 private:
  struct Bucket {
    double capacity;
    double rate;
    double tokens;
    Instant last;
    std::deque<Instant> departures;  // the latest, at most `capacity` of them
  };

  // The key's bucket, refilled up to now.
  Bucket& refilled(std::string_view tr_key, Instant now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Bucket, std::less<>> buckets_;
};

}  // namespace tevra
