// The record of real orders: "orders.jsonl", one JSON object a line, in a file that only grows.
// Before an order, revise or cancel request leaves, a line with its id, time, tool and the In
// body exactly as sent reaches the disk; after it, a line with the same id and the outcome. Keys,
// tokens and headers are never written.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_io.h"
#include "base/result.h"

namespace tevra {

struct OrderOutcome {
  enum class Kind { Accepted, Rejected, Unknown, NotSent };
  Kind kind = Kind::Unknown;
  Json out;                           // accepted: the answer's Out value
  std::optional<long> status;         // rejected: the HTTP status
  std::optional<std::string> rsp_cd;  // rejected by the brokerage's result code
  std::string text;                   // rejected: the message; otherwise the reason
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class OrderJournal {
 public:
  // Nothing is touched until the first order.
  explicit OrderJournal(
      std::filesystem::path file,
      WallClock clock = [] { return std::chrono::system_clock::now(); });

  // A journal that writes nothing and never fails: said out loud by a client whose orders
  // need no record (tests, fuzzing).
  static std::shared_ptr<OrderJournal> none();

  // A journal with no place to be kept: it writes nothing and refuses every order with `reason`,
  // the whole text a refused order gives (what happened, that nothing was sent, what to do).
  static std::shared_ptr<OrderJournal> without_place(std::string reason);

  // Empty for none() and without_place().
  const std::filesystem::path& file() const { return file_; }

  // The reason given to without_place(); nothing for a journal that can be written.
  const std::optional<std::string>& missing() const { return missing_; }

  // Writes the line that precedes a request and returns once it is on disk. The result is the
  // entry's id (unique also among processes that share the file), or the reason the line could
  // not be written, in which case the request must not be sent. The journal's folder is made
  // first, and must be the user's own (platform::make_private_folder); a line that cannot be
  // written whole leaves nothing of itself in the file. Thread-safe.
  Result<std::string, std::string> record_sending(std::string_view tool, std::string_view in_json);

  // Writes the outcome of entry `id`. The request has gone by then, so a failure to write is not
  // reported. Thread-safe.
  void record_outcome(std::string_view id, const OrderOutcome& outcome);

  // Writes the one line of an order that was stopped before it could leave: its tool and In
  // body, outcome "not_sent" and why. Nothing was sent, so a failure to write is not reported.
  // Thread-safe.
  void record_not_sent(std::string_view tool, std::string_view in_json, std::string_view reason);

 private:
  Result<void, std::string> append(const std::string& line);
  std::string next_id();

  std::filesystem::path file_;
  bool writes_ = true;  // false for none() and without_place()
  std::optional<std::string> missing_;
  WallClock clock_;
  std::string process_tag_;  // random, so that ids of processes sharing the file differ
  std::atomic<uint64_t> next_entry_{1};
  std::mutex write_mutex_;
};

// "2026-05-01T09:30:00.123Z"
std::string iso8601_utc(std::chrono::system_clock::time_point time);

}  // namespace tevra
