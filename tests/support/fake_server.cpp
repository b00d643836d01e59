#include "support/fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace tevra::test {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return "";
}

bool SeenRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return lower(h.first) == lower(name); });
}

FakeServer::FakeServer(Handler handler)
    : handler_(std::move(handler)), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    SeenRequest seen{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      // The server adds the connection's addresses as headers of its own; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      seen.headers.emplace_back(name, value);
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
    }
    const CannedReply reply = handler_(seen);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name.c_str(), value);
    response.set_content(reply.body, reply.content_type.c_str());
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // bind_to_any_port already listens, so connections queue until the thread accepts them.
}

FakeServer::~FakeServer() {
  server_->stop();
  thread_.join();
}

std::vector<SeenRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                           [&](const SeenRequest& r) { return r.path == path; }));
}

}  // namespace tevra::test
