// The monotonic clock, injectable so that time-dependent rules are tested without sleeping.
#pragma once

#include <chrono>
#include <functional>

namespace tevra {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

inline Instant steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace tevra
