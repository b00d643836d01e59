// lumivane-sandbox: the brokerage stand-in served over HTTP (or HTTPS) on 127.0.0.1 only.
//
//   lumivane-sandbox [--port N] [--tls-cert FILE --tls-key FILE]
//
// The first line on standard output is the base URL. Besides the brokerage's paths it serves
//   POST   /_sandbox/faults  {"path":P,"status":N,"body":T,"rsp_cd":C,"rsp_msg":M,"delay_ms":D}
//   DELETE /_sandbox/faults
//   GET    /_sandbox/stats   request counts and the last request per path

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "sandbox/brokerage.h"

namespace {

std::map<std::string, std::string> lower_headers(const httplib::Request& request) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers.emplace(std::move(lower), value);
  }
  return headers;
}

void send(httplib::Response& response, const sandbox::Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name.c_str(), value);
  response.set_content(reply.body, reply.content_type.c_str());
}

template <typename T>
std::optional<T> member(const sandbox::Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

void route(httplib::Server& server, sandbox::Brokerage& brokerage) {
  server.Post("/_sandbox/faults",
              [&](const httplib::Request& request, httplib::Response& response) {
                const auto spec = sandbox::Json::parse(request.body, nullptr, false);
                if (!spec.is_object() || !spec.contains("path")) {
                  response.status = 400;
                  return;
                }
                sandbox::Fault fault;
                fault.status = member<int>(spec, "status");
                fault.body = member<std::string>(spec, "body");
                fault.rsp_cd = member<std::string>(spec, "rsp_cd");
                fault.rsp_msg = member<std::string>(spec, "rsp_msg");
                fault.delay_ms = member<int>(spec, "delay_ms");
                brokerage.set_fault(spec["path"].get<std::string>(), fault);
                response.status = 204;
              });
  server.Delete("/_sandbox/faults", [&](const httplib::Request&, httplib::Response& response) {
    brokerage.clear_faults();
    response.status = 204;
  });
  server.Get("/_sandbox/stats", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(brokerage.stats().dump(), "application/json");
  });
  server.Post(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    send(response, brokerage.handle(request.path, lower_headers(request), request.body));
  });
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string cert, key;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") {
      port = std::atoi(argv[i + 1]);
    } else if (option == "--tls-cert") {
      cert = argv[i + 1];
    } else if (option == "--tls-key") {
      key = argv[i + 1];
    } else {
      std::cerr << "usage: lumivane-sandbox [--port N] [--tls-cert FILE --tls-key FILE]\n";
      return 2;
    }
  }

  std::unique_ptr<httplib::Server> server;
  if (!cert.empty()) {
    server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  } else {
    server = std::make_unique<httplib::Server>();
  }
  if (!server->is_valid()) {
    std::cerr << "lumivane-sandbox: cannot set up the server (certificate?)\n";
    return 1;
  }
  server->set_tcp_nodelay(true);  // answers are not held back for delayed acknowledgements
  sandbox::Brokerage brokerage;
  route(*server, brokerage);

  const int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                              : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "lumivane-sandbox: cannot bind 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << (cert.empty() ? "http" : "https") << "://127.0.0.1:" << bound << std::endl;
  return server->listen_after_bind() ? 0 : 1;
}
