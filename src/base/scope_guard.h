// Cleanup that runs on every way out of a scope: a return, an error or an unwinding fault.
#pragma once

#include <utility>

namespace tevra {

template <typename Cleanup>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeGuard() { cleanup_(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  Cleanup cleanup_;
};

}  // namespace tevra
