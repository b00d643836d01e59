// Per-transaction token buckets that refuse a request before it leaves the machine.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"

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

 private:
  struct Bucket {
    double capacity;
    double rate;
    double tokens;
    Instant last;
  };

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Bucket, std::less<>> buckets_;
};

}  // namespace tevra
