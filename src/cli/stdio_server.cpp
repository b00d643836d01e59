#include "cli/stdio_server.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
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

// What the reader hands the loop: a message with its origin, or why it stopped or skipped a line.
struct Incoming {
  enum class Kind { Message, Unreadable, Failed, End };
  Kind kind = Kind::End;
  Json message;
  mcp::Origin origin;
  std::optional<mcp::CallRegistry::Entry> withdrawable;  // reachable by a cancellation meanwhile
  std::string error;  // Unreadable: the parser's description; Failed: the reader's
};

Incoming stop(Incoming::Kind kind, std::string error = {}) {
  Incoming item;
  item.kind = kind;
  item.error = std::move(error);
  return item;
}

// Lines are read ahead of the answers on a thread of their own, so that a notifications/cancelled
// reaches the call it names while that call waits for the brokerage, or while it still waits in
// line. The messages themselves are still answered one at a time, in order.
class ReadAhead {
 public:
  explicit ReadAhead(const mcp::ServerState& state) : state_(state), thread_([this] { read(); }) {}
  ~ReadAhead() { thread_.join(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  Incoming next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty(); });
    Incoming item = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return item;
  }

 private:
  // Reading waits while this many messages wait to be answered.
  static constexpr size_t k_max_waiting = 64;

  void read() {
    LineReader reader;
    std::string line, error;
    for (;;) {
      const auto status = reader.next(line, error);
      if (status == LineReader::Status::End) return push(stop(Incoming::Kind::End));
      if (status == LineReader::Status::Failed) {
        return push(stop(Incoming::Kind::Failed, std::move(error)));
      }
      const std::string_view text = trim_unicode(line);
      if (text.empty()) continue;
      Incoming item;
      auto message = parse_json_noting_duplicates(text);
      if (!message) {
        item.kind = Incoming::Kind::Unreadable;
        item.error = std::move(message).error();
      } else {
        item.kind = Incoming::Kind::Message;
        item.message = std::move(message->value);
        item.origin.duplicates = std::move(message->duplicates);
        withdraw_named(item.message);
        const Json* id = item.message.is_object() ? find_member(item.message, "id") : nullptr;
        if (id != nullptr && !id->is_null()) {
          auto withdrawn = std::make_shared<Cancellation>();
          item.origin.gone = withdrawn;
          item.withdrawable.emplace(state_.calls->add({}, *id, std::move(withdrawn)));
        }
      }
      push(std::move(item));
    }
  }

  // A cancellation acts at once, on the call running and on those still in line.
  void withdraw_named(const Json& message) {
    if (!message.is_object()) return;
    const Json* method = find_member(message, "method");
    if (method == nullptr || *method != "notifications/cancelled") return;
    const Json* params = find_member(message, "params");
    const Json* id = params != nullptr ? find_member(*params, "requestId") : nullptr;
    if (id != nullptr) state_.calls->cancel({}, *id);
  }

  void push(Incoming item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < k_max_waiting; });
    queue_.push_back(std::move(item));
    changed_.notify_all();
  }

  const mcp::ServerState& state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Incoming> queue_;
  std::thread thread_;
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

  ReadAhead input(state);
  mcp::Revision revision = mcp::oldest_revision;
  for (;;) {
    Incoming item = input.next();
    if (item.kind == Incoming::Kind::End) break;
    if (item.kind == Incoming::Kind::Failed) {
      append_log("stdio read err: " + item.error);
      break;
    }
    if (item.kind == Incoming::Kind::Unreadable) {
      append_log("stdio parse err: " + item.error);
      continue;
    }
    // The revision in force is the one the last initialize negotiated.
    if (const auto* method =
            item.message.is_object() ? find_member(item.message, "method") : nullptr;
        method != nullptr && *method == "initialize") {
      const Json* params = find_member(item.message, "params");
      revision = mcp::negotiate_revision(params != nullptr ? *params : Json());
    }
    item.origin.revision = revision;
    const auto response =
        mcp::handle_message(state, item.message, mcp::ToolCalls::Run, item.origin);
    if (!response) continue;
    std::string out = mcp::stdio_text(*response);
    out.push_back('\n');
    (void)platform::write_out_bytes(out);
    (void)platform::flush_out();
  }
  append_log("=== stdio 모드 종료 ===");
}

}  // namespace tevra::cli
