#include "cli/stdio_server.h"

#include <array>
#include <future>
#include <string>

#include "cli/credential_entry.h"
#include "cli/log.h"
#include "cli/server_state.h"
#include "core/text.h"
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

}  // namespace

void run_stdio_server() {
  append_log("=== stdio 모드 시작 ===");
  // The credential store is asked beside the loop: initialize, ping and tools/list need no keys,
  // and the first request that needs a token waits for them.
  const std::shared_future<Credentials> credentials =
      std::async(std::launch::async, [] {
        auto stored = obtain_credentials(false);
        if (stored) return std::move(*stored);
        append_log("stdio: 저장된 키 없음 → 빈 자격증명(도구 호출 시 실패, 목록/초기화는 동작)");
        return Credentials{};
      }).share();
  mcp::ServerConfig config = mcp::read_server_config();
  config.token.reset();
  const mcp::ServerState state =
      make_server_state([credentials] { return credentials.get(); }, std::move(config));

  LineReader reader;
  std::string line, error;
  for (;;) {
    const auto status = reader.next(line, error);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::Failed) {
      credentials.wait();  // its line, when there is one, comes first in the log
      append_log("stdio read err: " + error);
      break;
    }
    const std::string_view text = trim_unicode(line);
    if (text.empty()) continue;
    auto message = parse_json(text);
    if (!message) {
      credentials.wait();
      append_log("stdio parse err: " + message.error());
      continue;
    }
    const auto response = mcp::handle_message(state, *message);
    if (!response) continue;
    std::string out = mcp::stdio_text(*response);
    out.push_back('\n');
    (void)platform::write_out_bytes(out);
    (void)platform::flush_out();
  }
  credentials.wait();
  append_log("=== stdio 모드 종료 ===");
}

}  // namespace tevra::cli
