// Raw bytes from an HTTP client, pipelined requests included, through the connection's protocol
// core (HttpExchange): parser, limits, guard and answers, driven as the connection drives it,
// with the bytes arriving in reads of a chosen size. Tool calls run at once, as a worker would
// run them; the brokerage is never reachable.
//
// Input: the read size (first byte; 0 reads everything at once), the configuration (second
// byte: bit 0 sets a bearer token, bit 1 an Origin allow-list, bit 2 answers tool calls as busy),
// then the bytes the client sends.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "base/fault.h"
#include "broker_fixture.h"
#include "mcp/http/exchange.h"
#include "mcp/http/limits.h"

namespace {

using namespace tevra;
using namespace tevra::mcp;

constexpr std::string_view k_token = "fuzz-token-0123456789abcdef";

class Unreachable final : public HttpSender {
 public:
  Result<HttpResponse, HttpFailure> send(const HttpRequest&) override {
    return unexpected(HttpFailure{true, "fuzz: no brokerage"});
  }
};

ServerState server_state(uint8_t flags) {
  ServerState state = fuzz::server_state(std::make_unique<Unreachable>(), false, {});
  if (flags & 1) state.config.token = std::string(k_token);
  if (flags & 2) state.config.allowed_origins = {"http://localhost:3000", "https://app.example"};
  return state;
}

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
  std::abort();
}

// Every answer is a status line and fields whose Content-Length is the body's.
void check_answer(const Answer& answer) {
  if (!answer.head.starts_with("HTTP/1.1 ") && !answer.head.starts_with("HTTP/1.0 ")) {
    fail("an answer without a status line", answer.head);
  }
  if (!answer.head.ends_with("\r\n\r\n")) fail("an answer head without its end", answer.head);
  const std::string length = "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (answer.head.find(length) == std::string::npos) fail("a wrong Content-Length", answer.head);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A broken invariant is a finding, not a 500.
  set_fault_reporter([](std::string_view description) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(description.size()), description.data());
    std::abort();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t read_size = data[0] == 0 ? size : data[0];
  const uint8_t flags = data[1];
  std::string_view incoming(reinterpret_cast<const char*>(data) + 2, size - 2);
  const ServerState state = server_state(flags);

  HttpExchange exchange(state);
  exchange.begin();
  std::string buffer;
  for (;;) {
    Fed fed = exchange.feed(buffer);
    buffer.erase(0, fed.used);
    std::optional<Answer> answer;
    if (std::holds_alternative<ReadMore>(fed.step)) {
      if (buffer.size() > max_head_bytes) {
        answer = exchange.buffer_full();  // the connection's buffer holds a head and one read
      } else {
        if (incoming.empty()) return 0;  // the client waits; its time runs out
        buffer.append(incoming.substr(0, read_size));
        incoming.remove_prefix(std::min(read_size, incoming.size()));
        continue;
      }
    } else if (std::holds_alternative<SendContinue>(fed.step)) {
      continue;
    } else if (auto* run = std::get_if<RunTool>(&fed.step)) {
      answer = run->job.run(flags & 4 ? ToolCalls::Busy : ToolCalls::Run);
    } else {
      answer = std::get<Answer>(std::move(fed.step));
    }
    check_answer(*answer);
    if (!answer->keep_alive) return 0;
    exchange.begin();
  }
}
