// Brokerage answers from the input, through the request executor, normalisation and the tool's
// result: one tools/call of one tool, whose every request (the token's included) is answered by
// the next answer of the input.
//
// Input: a first byte choosing the tool (low nibble) and whether trading is enabled (bit 4) and
// the token comes from the input too (bit 5; otherwise a fixed good token answers); then answers,
// separated by "\n--\n". An answer is a head line "STATUS [CONT_YN [CONT_KEY]]" and the body after
// it. A request beyond the last answer fails as if the connection had dropped.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "broker_fixture.h"

namespace {

using namespace tevra;

constexpr std::string_view k_separator = "\n--\n";

struct Answer {
  long status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
};

Answer read_answer(std::string_view text) {
  const auto newline = text.find('\n');
  std::string_view head = text.substr(0, newline);
  Answer answer;
  answer.body = newline == std::string_view::npos ? "" : std::string(text.substr(newline + 1));
  std::vector<std::string_view> words;
  while (!head.empty()) {
    const auto space = head.find(' ');
    words.push_back(head.substr(0, space));
    head = space == std::string_view::npos ? std::string_view() : head.substr(space + 1);
  }
  long status = 0;
  for (const char ch : words.empty() ? std::string_view() : words[0]) {
    if (ch < '0' || ch > '9' || status > 9999) break;
    status = status * 10 + (ch - '0');
  }
  answer.status = status;
  if (words.size() > 1) answer.headers.push_back({"cont_yn", std::string(words[1])});
  if (words.size() > 2) answer.headers.push_back({"cont_key", std::string(words[2])});
  return answer;
}

class ScriptedSender final : public HttpSender {
 public:
  ScriptedSender(std::string_view script, bool token_from_script)
      : token_from_script_(token_from_script) {
    for (;;) {
      const auto end = script.find(k_separator);
      answers_.push_back(read_answer(script.substr(0, end)));
      if (end == std::string_view::npos) break;
      script.remove_prefix(end + k_separator.size());
    }
  }

  Result<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
    if (!request.url.starts_with(fuzz::base_url)) std::abort();  // the client left its address
    std::lock_guard lock(mutex_);
    if (!token_from_script_ && request.url.ends_with(token_path)) {
      return HttpResponse{200,
                          {{"content-type", "application/json"}},
                          R"({"access_token":"fuzz-token","expires_in":86400})"};
    }
    if (answers_.empty()) return unexpected(HttpFailure{false, "fuzz: no more answers"});
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return HttpResponse{answer.status, std::move(answer.headers), std::move(answer.body)};
  }

 private:
  bool token_from_script_;
  std::mutex mutex_;
  std::deque<Answer> answers_;
};

// One call per tool, with arguments that pass the tool's own checks, so that the answers decide
// what happens. Order tools are dry runs unless trading is enabled.
constexpr std::string_view k_calls[] = {
    R"({"name":"search_symbols","arguments":{"query":"삼성"}})",
    R"({"name":"get_quote","arguments":{"symbol":"005930"}})",
    R"({"name":"get_multi_quote","arguments":{"symbols":["005930","000660","035420"]}})",
    R"({"name":"get_orderbook","arguments":{"symbol":"005930","market":"NJ"}})",
    R"({"name":"get_chart","arguments":{"symbol":"005930","period":"day","count":250}})",
    R"({"name":"get_chart","arguments":{"symbol":"005930","period":"min","count":7}})",
    R"({"name":"get_balance","arguments":{"account":"12345678-01"}})",
    R"({"name":"get_deposit","arguments":{"account":"12345678-01"}})",
    R"({"name":"place_order","arguments":{"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"price":70000,"dry_run":false}})",
    R"({"name":"revise_order","arguments":{"account":"12345678-01","order_no":"0000001","quantity":1,"price":69000,"dry_run":false}})",
    R"({"name":"cancel_order","arguments":{"account":"12345678-01","order_no":"0000001","quantity":1,"dry_run":false}})",
    R"({"name":"place_order","arguments":{"account":"12345678-01","symbol":"005930","side":"sell","quantity":3,"dry_run":true}})",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const size_t tool = (flags & 0x0F) % std::size(k_calls);
  const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto state =
      fuzz::server_state(std::make_unique<ScriptedSender>(script, flags & 0x20), flags & 0x10, {});
  Json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}};
  message["params"] = Json::parse(k_calls[tool]);
  const auto response = mcp::handle_message(state, message);
  if (!response) std::abort();  // a request always has an answer
  const std::string text = mcp::stdio_text(*response);
  if (!Json::accept(text)) {
    std::fprintf(stderr, "unreadable answer:\n%s\n", text.c_str());
    std::abort();
  }
  return 0;
}
