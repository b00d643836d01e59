// One message line as the stdio server handles it: trimmed, parsed, answered by handle_message
// and written out. The broker client's requests go to the sandbox brokerage in memory, so that
// tools/call runs every tool with real-looking answers, orders and dry runs included.
//
// The first input byte is the configuration: bit 0 enables trading, bits 1 and 2 set the
// quantity and amount caps (bit 3 makes them unusable values), bit 4 answers tools/call as busy.
// The rest is the message.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/text.h"
#include "broker_fixture.h"
#include "sandbox/brokerage.h"

namespace {

using namespace tevra;

class SandboxSender final : public HttpSender {
 public:
  Result<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
    if (!request.url.starts_with(fuzz::base_url)) std::abort();  // the client left its address
    std::map<std::string, std::string> headers;
    for (const auto& header : request.headers) headers[ascii_lower(header.name)] = header.value;
    const auto reply =
        brokerage_.handle(request.url.substr(fuzz::base_url.size()), headers, request.body);
    HttpResponse response;
    response.status = reply.status;
    if (!reply.content_type.empty())
      response.headers.push_back({"content-type", reply.content_type});
    for (const auto& [name, value] : reply.headers) response.headers.push_back({name, value});
    response.body = reply.body;
    return response;
  }

 private:
  sandbox::Brokerage brokerage_;
};

OrderCap cap(bool set, bool unusable, uint64_t limit) {
  if (!set) return {};
  return {true, unusable ? std::nullopt : std::optional<uint64_t>(limit)};
}

void check_output(const std::string& text, std::string_view input) {
  if (!Json::accept(text)) {
    std::fprintf(stderr, "unreadable answer to %.*s:\n%s\n", static_cast<int>(input.size()),
                 input.data(), text.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  OrderCaps caps;
  caps.max_quantity = cap(flags & 2, flags & 8, 100);
  caps.max_amount = cap(flags & 4, flags & 8, 5'000'000);
  const auto state = fuzz::server_state(std::make_unique<SandboxSender>(), flags & 1, caps);

  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view text = trim_unicode(line);
  if (text.empty()) return 0;
  auto message = parse_json_noting_duplicates(text);
  if (!message) return 0;
  mcp::Origin origin;
  origin.duplicates = std::move(message->duplicates);
  const auto response = mcp::handle_message(
      state, message->value, flags & 16 ? mcp::ToolCalls::Busy : mcp::ToolCalls::Run, origin);
  if (!response) return 0;
  check_output(mcp::stdio_text(*response), text);
  check_output(mcp::http_text(*response), text);
  return 0;
}
