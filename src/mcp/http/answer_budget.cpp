/*
 * Shares one byte budget among answer holders. holders_ is kept by id and by_progress_ by last
 * progress, so the most stalled holder comes first. AnswerCharge wraps one id for its owner.
 * Reclaim callbacks are collected under the lock and called after it is released.
 */
#include "mcp/http/answer_budget.h"

#include <vector>

namespace tevra::mcp {

std::optional<AnswerBudget::Id> AnswerBudget::hold(size_t bytes, Clock::time_point now,
                                                   Reclaim reclaim) {
  std::vector<Reclaim> reclaimed;
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    if (bytes > left_) {
      // Decided before anyone is ended: a hold that cannot succeed costs nobody their answer.
      size_t freed = left_;
      auto last = by_progress_.begin();
      // Counts the oldest holders until enough would be free: with 10 left, asking for 50 from
      // holders of 30 and then 20 (oldest first) marks both, giving 60.
      while (freed < bytes && last != by_progress_.end())
        freed += holders_.at((last++)->second).bytes;
      if (freed < bytes) return std::nullopt;
      for (auto stalled = by_progress_.begin(); stalled != last;) {
        const auto holder = holders_.find(stalled->second);
        left_ += holder->second.bytes;
        reclaimed.push_back(std::move(holder->second.reclaim));
        holders_.erase(holder);
        stalled = by_progress_.erase(stalled);
      }
    }
    // Here bytes is at most left_, so the subtraction cannot wrap.
    left_ -= bytes;
    id = next_++;
    holders_.emplace(id, Holder{bytes, now, std::move(reclaim)});
    // The pair includes the id, so two holders with the same time stay distinct.
    by_progress_.emplace(now, id);
  }
  for (auto& end : reclaimed) {
    if (end) end();
  }
  return id;
}

void AnswerBudget::progressed(Id id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto holder = holders_.find(id);
  if (holder == holders_.end()) return;
  // The set's key holds the old progress, so the entry must be erased before progress changes.
  by_progress_.erase({holder->second.progress, id});
  holder->second.progress = now;
  by_progress_.emplace(now, id);
}

void AnswerBudget::release(Id id) {
  std::lock_guard lock(mutex_);
  const auto holder = holders_.find(id);
  if (holder == holders_.end()) return;  // reclaimed
  left_ += holder->second.bytes;
  by_progress_.erase({holder->second.progress, id});
  holders_.erase(holder);
}

size_t AnswerBudget::left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

size_t AnswerBudget::holders() const {
  std::lock_guard lock(mutex_);
  return holders_.size();
}

bool AnswerCharge::hold(size_t bytes, AnswerBudget::Clock::time_point now,
                        AnswerBudget::Reclaim reclaim) {
  // The previous hold is returned first, so one charge never holds two answers at once.
  drop();
  id_ = budget_.hold(bytes, now, std::move(reclaim));
  return id_.has_value();
}

void AnswerCharge::progressed(AnswerBudget::Clock::time_point now) {
  if (id_) budget_.progressed(*id_, now);
}

void AnswerCharge::drop() {
  if (id_) budget_.release(*id_);
  id_.reset();
}

}  // namespace tevra::mcp
