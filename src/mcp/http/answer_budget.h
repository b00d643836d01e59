// The memory that all connections share for answers their clients have not yet taken, and who
// loses it when it runs out: the clients that stopped reading, not the one whose answer is new.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace tevra::mcp {

class AnswerBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = uint64_t;
  // Ends a connection whose bytes were reclaimed. Called without the lock held, on the thread
  // that reclaimed them; it must only hand the work to the connection's own thread.
  using Reclaim = std::function<void()>;

  explicit AnswerBudget(size_t bytes) : left_(bytes) {}

  // Holds `bytes` for an answer that waits for its client, from what is left; when too little is
  // left, from the holders whose clients have taken nothing for the longest (oldest progress
  // first, as few as free enough), whose Reclaim is called before this returns and whose bytes
  // are no longer theirs. When even every holder together would not free enough, nothing is
  // taken from anyone and the answer is nothing. `reclaim` ends this holder in turn. Thread-safe,
  // like all.
  std::optional<Id> hold(size_t bytes, Clock::time_point now, Reclaim reclaim);
  // The holder's client took bytes of its answer at `now`.
  void progressed(Id id, Clock::time_point now);
  // The holder's bytes come back, unless they were reclaimed.
  void release(Id id);

  size_t left() const;
  size_t holders() const;

 private:
  struct Holder {
    size_t bytes;
    Clock::time_point progress;
    Reclaim reclaim;
  };

  mutable std::mutex mutex_;
  size_t left_;
  Id next_ = 0;
  std::map<Id, Holder> holders_;
  std::set<std::pair<Clock::time_point, Id>> by_progress_;  // the first has stalled the longest
};

// One connection's hold on an answer budget, for one answer at a time; it goes back when
// dropped, or when the charge ends. Not thread-safe: it belongs to its owner's thread.
class AnswerCharge {
 public:
  explicit AnswerCharge(AnswerBudget& budget) : budget_(budget) {}
  ~AnswerCharge() { drop(); }
  AnswerCharge(const AnswerCharge&) = delete;
  AnswerCharge& operator=(const AnswerCharge&) = delete;

  // Gives back what is held, then holds `bytes` (AnswerBudget::hold); false when it could not.
  bool hold(size_t bytes, AnswerBudget::Clock::time_point now, AnswerBudget::Reclaim reclaim);
  void progressed(AnswerBudget::Clock::time_point now);
  void drop();
  bool holding() const { return id_.has_value(); }

 private:
  AnswerBudget& budget_;
  std::optional<AnswerBudget::Id> id_;
};

}  // namespace tevra::mcp
