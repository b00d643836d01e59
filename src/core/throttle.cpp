#include "core/throttle.h"

#include <algorithm>

#include "base/fault.h"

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

Throttle::Bucket& Throttle::refilled(std::string_view tr_key, Instant now) {
  auto it = buckets_.find(tr_key);
  if (it == buckets_.end()) {
    const auto params = bucket_params(tr_key);
    it = buckets_
             .emplace(std::string(tr_key),
                      Bucket{params.capacity, params.per_second, params.capacity, now, {}})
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
  return bucket;
}

bool Throttle::try_acquire(std::string_view tr_key) {
  std::lock_guard lock(mutex_);
  const Instant now = clock_();
  Bucket& bucket = refilled(tr_key, now);
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

std::chrono::nanoseconds Throttle::pace(std::string_view tr_key) {
  using std::chrono::nanoseconds;
  std::lock_guard lock(mutex_);
  const Instant now = clock_();
  Bucket& bucket = refilled(tr_key, now);
  nanoseconds wait{0};
  if (bucket.tokens < 1.0) {
    wait = std::chrono::ceil<nanoseconds>(
        std::chrono::duration<double>((1.0 - bucket.tokens) / bucket.rate));
  }
  // A full window of the latest departures: the oldest must be a second old first, and a little
  // more, since the brokerage counts arrivals and the way there takes varying time.
  constexpr auto k_window = std::chrono::milliseconds(1100);
  if (bucket.departures.size() >= static_cast<size_t>(bucket.capacity)) {
    wait = std::max(wait, nanoseconds(bucket.departures.front() + k_window - now));
  }
  if (wait > nanoseconds(0)) return std::min<nanoseconds>(wait, k_window);
  bucket.tokens -= 1.0;
  return wait;
}

void Throttle::sent(std::string_view tr_key) {
  std::lock_guard lock(mutex_);
  const Instant now = clock_();
  Bucket& bucket = refilled(tr_key, now);
  bucket.departures.push_back(now);
  while (bucket.departures.size() > static_cast<size_t>(bucket.capacity)) {
    bucket.departures.pop_front();
  }
}

}  // namespace tevra
