#include "core/throttle.h"

#include <algorithm>

#include "core/fault.h"

namespace tevra {

namespace {

constexpr BucketParams k_buckets[] = {
    {"chart", 4, 4.0},
    {"price", 5, 1.0 / 12},
    {"order", 10, 1.0 / 6},
    {"multiprice", 2, 2.0},
    {"oauth_token", 1, 1.0 / 60},
    {"order_revise", 3, 1.0 / 20},
    {"order_cancel", 3, 1.0 / 20},
    {"", 2, 1.0 / 30},  // every other key
};

}  // namespace

BucketParams bucket_params(std::string_view tr_key) {
  for (const auto& row : k_buckets) {
    if (row.tr_key == tr_key) return row;
  }
  return k_buckets[std::size(k_buckets) - 1];
}

bool Throttle::try_acquire(std::string_view tr_key) {
  std::lock_guard lock(mutex_);
  const Instant now = clock_();
  auto it = buckets_.find(tr_key);
  if (it == buckets_.end()) {
    const auto params = bucket_params(tr_key);
    it = buckets_
             .emplace(std::string(tr_key),
                      Bucket{params.capacity, params.per_second, params.capacity, now})
             .first;
  }
  Bucket& bucket = it->second;
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - bucket.last).count());
  bucket.tokens = std::min(bucket.tokens + elapsed * bucket.rate, bucket.capacity);
  bucket.last = now;
  // A bucket outside 0..capacity would admit a burst the brokerage refuses, or none at all.
  if (!(bucket.tokens >= 0.0 && bucket.tokens <= bucket.capacity)) {
    panic("throttle bucket for " + std::string(tr_key) + " outside 0..capacity");
  }
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

}  // namespace tevra
