#include "cli/stdio_server.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/fault.h"
#include "base/text.h"
#include "cli/fatal.h"
#include "cli/log.h"
#include "cli/server_state.h"
#include "core/credential_store.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

// Standard input in 8 KiB reads, handed out line by line.
class LineReader {
 public:
  enum class Status { Line, End, Failed };

  // The next line without its line feed (and without a carriage return before it).
  Status next(std::string& line, std::string& error) {
    line.clear();
    for (;;) {
      const auto newline = buffered_.find('\n', scanned_);
      if (newline != std::string::npos) {
        line.assign(buffered_, 0, newline);
        buffered_.erase(0, newline + 1);
        scanned_ = 0;
        break;
      }
      scanned_ = buffered_.size();
      const auto read = platform::read_in(chunk_);
      if (!read) {
        error = read.error();
        return Status::Failed;
      }
      const size_t n = *read;
      if (n == 0) {
        if (buffered_.empty()) return Status::End;
        line.swap(buffered_);
        scanned_ = 0;
        break;
      }
      buffered_.append(chunk_.data(), n);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) {
      error = "stream did not contain valid UTF-8";
      return Status::Failed;
    }
    return Status::Line;
  }

 private:
  std::array<char, 8192> chunk_;
  std::string buffered_;
  size_t scanned_ = 0;
};

// A fault in the server ends the process at once: the other thread may be blocked on standard
// input or on the brokerage, and an orderly unwinding would wait for it as long as the host
// keeps the pipe open.
template <typename Body>
void run_or_end(Body&& body) {
  if (!run_guarded(std::forward<Body>(body))) end_after_fault();
}

// A message read from standard input, waiting for its turn.
struct Pending {
  Json message;
  mcp::Origin origin;
  std::optional<mcp::CallRegistry::Entry> withdrawable;  // reachable by a cancellation meanwhile
  size_t charge = 0;                                     // against the read-ahead bound
};

// Messages are answered one at a time, in the order they came. Standard input is read on the
// main thread, which also answers what needs no brokerage while nothing else is in hand, so that
// such a message crosses no thread. A call that waits for the brokerage runs on the worker
// thread, which then answers what queued behind it; meanwhile reading goes on, so that a
// notifications/cancelled reaches the call it names at once, and the end of input (the host has
// gone) reaches every call that has not sent its order yet.
class StdioServer {
 public:
  explicit StdioServer(const mcp::ServerState& state)
      : state_(state), worker_([this] { run_or_end([this] { work(); }); }) {}
  ~StdioServer() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  StdioServer(const StdioServer&) = delete;
  StdioServer& operator=(const StdioServer&) = delete;

  // Reads and answers until standard input ends or fails, then waits for the calls in hand.
  void serve() {
    LineReader reader;
    std::string line, error;
    for (;;) {
      const auto status = reader.next(line, error);
      if (status == LineReader::Status::End) break;
      if (status == LineReader::Status::Failed) {
        append_log("stdio read err: " + error);
        break;
      }
      const std::string_view text = trim_unicode(line);
      if (text.empty()) continue;
      auto message = parse_json_noting_duplicates(text);
      if (!message) {
        append_log("stdio parse err: " + message.error());
        continue;
      }
      take(admit(std::move(*message), text.size()));
    }
    // Without its input the host has gone: no order leaves for it any more.
    host_gone_->cancel();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }

 private:
  // Messages read ahead of their turn hold at most this many bytes (each counted with what it
  // costs besides its text); past it, reading waits for the worker.
  static constexpr size_t k_read_ahead_bytes = 4 * 1024 * 1024;
  static constexpr size_t k_message_overhead = 256;

  // A cancellation acts at once, on the call running and on those still in line.
  Pending admit(ParsedJson parsed, size_t size) {
    Json& message = parsed.value;
    Pending item;
    item.charge = size + k_message_overhead;
    item.origin.gone = host_gone_;
    item.origin.duplicates = std::move(parsed.duplicates);
    if (!message.is_object()) {
      item.message = std::move(message);
      return item;
    }
    const Json* method = find_member(message, "method");
    if (method != nullptr && *method == "notifications/cancelled") {
      const Json* params = find_member(message, "params");
      const Json* id = params != nullptr ? find_member(*params, "requestId") : nullptr;
      if (id != nullptr) state_.calls->cancel({}, *id);
    }
    item.message = std::move(message);
    return item;
  }

  // A message that waits in line can be reached by a cancellation meanwhile; one answered at once
  // needs no such registration, and a call it starts registers itself.
  void register_waiting(Pending& item) {
    const Json* id = item.message.is_object() ? find_member(item.message, "id") : nullptr;
    if (id == nullptr || id->is_null()) return;
    item.origin.withdrawn = std::make_shared<Cancellation>();
    item.withdrawable.emplace(state_.calls->add({}, *id, item.origin.withdrawn));
  }

  // Answers the message now when nothing is in hand, or queues it behind what is.
  void take(Pending item) {
    {
      std::unique_lock lock(mutex_);
      if (busy_) {
        changed_.wait(lock, [&] {
          return !busy_ || queue_.empty() || queued_bytes_ + item.charge <= k_read_ahead_bytes;
        });
      }
      if (busy_) {
        register_waiting(item);
        queued_bytes_ += item.charge;
        queue_.push_back(std::move(item));
        return;
      }
    }
    auto job = start(item);
    if (!job) return;
    {
      std::lock_guard lock(mutex_);
      busy_ = true;
      in_hand_.emplace(std::move(item), std::move(*job));
    }
    changed_.notify_all();
  }

  // Answers what needs no brokerage; the rest is handed back as a job.
  std::optional<mcp::MessageJob> start(Pending& item) {
    // The revision in force is the one the last initialize negotiated.
    if (const Json* method =
            item.message.is_object() ? find_member(item.message, "method") : nullptr;
        method != nullptr && *method == "initialize") {
      const Json* params = find_member(item.message, "params");
      revision_ = mcp::negotiate_revision(params != nullptr ? *params : Json());
    }
    item.origin.revision = revision_;
    fault_point("stdio_message");
    mcp::MessageStart started = mcp::start_message(state_, item.message, item.origin);
    if (auto* job = std::get_if<mcp::MessageJob>(&started)) return std::move(*job);
    write(std::get<std::optional<mcp::Response>>(started));
    return std::nullopt;
  }

  static void write(const std::optional<mcp::Response>& response) {
    if (!response) return;
    std::string out = mcp::stdio_text(*response);
    out.push_back('\n');
    (void)platform::write_out_bytes(out);
    (void)platform::flush_out();
  }

  // Runs each call handed over, then what queued behind it, until nothing is left.
  void work() {
    for (;;) {
      std::optional<std::pair<Pending, mcp::MessageJob>> taken;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ending_ || in_hand_; });
        if (!in_hand_) return;
        taken.emplace(std::move(*in_hand_));
        in_hand_.reset();
      }
      write(taken->second(mcp::ToolCalls::Run));
      taken.reset();
      for (;;) {
        std::optional<Pending> next;
        {
          std::lock_guard lock(mutex_);
          if (queue_.empty()) {
            busy_ = false;
            break;
          }
          next.emplace(std::move(queue_.front()));
          queue_.pop_front();
          queued_bytes_ -= next->charge;
        }
        changed_.notify_all();
        if (auto job = start(*next)) write((*job)(mcp::ToolCalls::Run));
      }
      changed_.notify_all();
    }
  }

  const mcp::ServerState& state_;
  const std::shared_ptr<Cancellation> host_gone_ = std::make_shared<Cancellation>();
  mcp::Revision revision_ = mcp::oldest_revision;  // used by whichever thread answers
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  // the worker answers: a call is in hand, or messages queued behind it
  bool ending_ = false;
  std::optional<std::pair<Pending, mcp::MessageJob>> in_hand_;  // handed over, not yet taken
  std::deque<Pending> queue_;
  size_t queued_bytes_ = 0;
  std::thread worker_;  // last: it starts with everything above in place
};

// The stored keys, read when a call first needs them and not at start: hosts start the server
// only to ask what it is (health checks, version probes), and a locked store would ask to be
// unlocked each time. Keys once read are kept; while they cannot be read, each call that needs
// them tries again and fails with the reason, which the log gets whenever it changes.
CredentialsProvider keys_when_needed() {
  struct Keys {
    std::mutex mutex;
    std::optional<Credentials> loaded;
    std::string logged;  // the last failure logged
  };
  return [keys = std::make_shared<Keys>()]() -> Result<Credentials, std::string> {
    std::lock_guard lock(keys->mutex);
    if (keys->loaded) return *keys->loaded;
    auto stored = load_credentials(credential_service);
    if (stored) {
      keys->loaded = std::move(*stored);
      keys->logged.clear();
      return *keys->loaded;
    }
    const MissingKeys why = why_keys_missing(stored.error());
    const std::string line =
        "stdio: 키를 불러오지 못함(" + std::string(missing_keys_reason(why)) +
        ") → 키가 필요한 도구 호출은 실패(목록/초기화는 동작): " + stored.error().display();
    if (line != keys->logged) {
      append_log(line);
      keys->logged = line;
    }
    return unexpected(std::string(missing_keys_text(why)));
  };
}

}  // namespace

void run_stdio_server() {
  append_log("=== stdio 모드 시작 ===");
  mcp::ServerConfig config = mcp::read_server_config();
  config.token.reset();
  const mcp::ServerState state = make_server_state(keys_when_needed(), std::move(config));
  {
    StdioServer server(state);
    run_or_end([&server] { server.serve(); });
  }
  append_log("=== stdio 모드 종료 ===");
}

}  // namespace tevra::cli
