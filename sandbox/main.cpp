// lumivane-sandbox: the brokerage stand-in served over HTTP (or HTTPS) on 127.0.0.1 only.

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "sandbox/brokerage.h"
#include "sandbox/local_server.h"

namespace {

constexpr std::string_view k_usage =
    R"(usage: lumivane-sandbox [--port N] [--tls-cert FILE --tls-key FILE]

Serves a stand-in of the brokerage's Open API on 127.0.0.1 with deterministic data, and prints
its base URL as the first line on standard output.

  --port N          listen on port N (default: a free port of the system's choice)
  --tls-cert FILE   serve HTTPS with this PEM certificate chain (needs --tls-key)
  --tls-key FILE    the certificate's PEM private key
  --help            show this text

Besides the brokerage's paths it serves:
  POST   /_sandbox/faults  {"path":P,"status":N,"body":T,"rsp_cd":C,"rsp_msg":M,
                            "delay_ms":D,"action":A}
         makes path P fail until the faults are cleared; every member but "path" is optional.
         A is one of close, close_if_reused, stall, endless_body, reset_mid_body.
  DELETE /_sandbox/faults  clears every fault
  GET    /_sandbox/stats   request counts and the last request per path (keys hidden)
)";

using sandbox::Json;
using sandbox::ServedReply;
using sandbox::ServedRequest;

// Used for the 204, 400 and 404 answers: an empty body, and no Content-Type header because
// content_type is empty.
ServedReply status_answer(int status) {
  ServedReply reply;
  reply.status = status;
  reply.content_type.clear();
  return reply;
}

template <typename T>
std::optional<T> member(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// The fault described by an admin request, or nothing when the request is unusable.
std::optional<std::pair<std::string, sandbox::Fault>> read_fault(const std::string& body) {
  // Parsing without exceptions gives a discarded value for text that is not JSON; that value is
  // not an object, so the request is rejected.
  const auto spec = Json::parse(body, nullptr, false);
  if (!spec.is_object() || !spec.contains("path") || !spec["path"].is_string()) return {};
  sandbox::Fault fault;
  try {
    fault.status = member<int>(spec, "status");
    fault.body = member<std::string>(spec, "body");
    fault.rsp_cd = member<std::string>(spec, "rsp_cd");
    fault.rsp_msg = member<std::string>(spec, "rsp_msg");
    fault.delay_ms = member<int>(spec, "delay_ms");
    // An unknown action name rejects the whole request rather than ignoring the action.
    if (const auto action = member<std::string>(spec, "action")) {
      const auto named = sandbox::misbehaviour_named(*action);
      if (!named) return {};
      fault.action = *named;
    }
  } catch (const Json::exception&) {
    return {};  // a member of the wrong type
  }
  return std::pair{spec["path"].get<std::string>(), std::move(fault)};
}

ServedReply route(sandbox::Brokerage& brokerage, const ServedRequest& request) {
  // The query is stripped, so "/_sandbox/stats?x=1" matches "/_sandbox/stats".
  const std::string path = request.target.substr(0, request.target.find('?'));
  // Other methods on this path fall through to the 404 below.
  if (path == "/_sandbox/faults") {
    if (request.method == "DELETE") {
      brokerage.clear_faults();
      return status_answer(204);
    }
    if (request.method == "POST") {
      auto fault = read_fault(request.body);
      if (!fault) return status_answer(400);
      brokerage.set_fault(fault->first, std::move(fault->second));
      return status_answer(204);
    }
  }
  if (path == "/_sandbox/stats" && request.method == "GET") {
    ServedReply stats;
    stats.body = brokerage.stats().dump();
    return stats;
  }
  // Brokerage paths are served for POST only.
  if (request.method != "POST") return status_answer(404);

  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    // Brokerage::handle expects lower-case names. When two headers differ only in case, emplace
    // keeps the first one.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers.emplace(std::move(lower), value);
  }
  return brokerage.handle(path, headers, request.body);
}

// Rejects an empty text, a sign, trailing characters and values above 65535. For example, "8080x"
// and "65536" both give nothing.
std::optional<uint16_t> port_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  std::string cert, key;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << k_usage;
      return 0;
    }
    // An option with no value after it falls through to the usage error.
    const bool has_value = i + 1 < argc;
    if (option == "--port" && has_value) {
      const auto parsed = port_number(argv[++i]);
      if (!parsed) {
        std::cerr << "lumivane-sandbox: not a port number: " << argv[i] << "\n";
        return 2;
      }
      port = *parsed;
    } else if (option == "--tls-cert" && has_value) {
      cert = argv[++i];
    } else if (option == "--tls-key" && has_value) {
      key = argv[++i];
    } else {
      std::cerr << k_usage;
      return 2;
    }
  }
  // Either both TLS options are given or neither is.
  if (cert.empty() != key.empty()) {
    std::cerr << "lumivane-sandbox: --tls-cert and --tls-key go together\n";
    return 2;
  }

  sandbox::Brokerage brokerage;
  // The server is declared after the brokerage, so it is destroyed first and its threads are
  // joined before the brokerage they call goes away.
  auto handler = [&brokerage](const ServedRequest& request) { return route(brokerage, request); };
  auto server = cert.empty() ? sandbox::LocalServer::start(handler, port)
                             : sandbox::LocalServer::start_tls(handler, port, cert, key);
  if (!server) {
    std::cerr << "lumivane-sandbox: cannot serve on 127.0.0.1:" << port << ": " << server.error()
              << "\n";
    return 1;
  }
  // The port printed is the bound one, so port 0 shows the one the system chose. std::endl
  // flushes, so a reader of the first line sees it at once.
  std::cout << (cert.empty() ? "http" : "https") << "://127.0.0.1:" << (*server)->port()
            << std::endl;
  (*server)->wait();
  return 0;
}
