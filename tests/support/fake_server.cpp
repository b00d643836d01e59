/*
 * Runs a sandbox::LocalServer whose callback turns each served request into a SeenRequest, appends
 * it to requests_ under mutex_, and then returns whatever the test's handler gives back.
 * requests() and count() take the same mutex, so a test can read the record while the server is
 * still taking requests.
 */
#include "support/fake_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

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
    // Both names are lowercased before comparing, and the first matching header wins when a name
    // repeats.
    if (lower(key) == lower(name)) return value;
  }
  return "";
}

bool SeenRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return lower(h.first) == lower(name); });
}

FakeServer::FakeServer(Handler handler) : handler_(std::move(handler)) {
  auto started = sandbox::LocalServer::start([this](const sandbox::ServedRequest& request) {
    // With no '?', find gives npos and substr keeps the whole target; "/orders?x=1" becomes
    // "/orders".
    SeenRequest seen{request.method,     request.target.substr(0, request.target.find('?')),
                     request.headers,    request.body,
                     request.connection, request.reused};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
    }
    // The handler runs after the lock is released, so a slow or delayed reply does not hold up
    // requests() or count().
    return handler_(seen);
  });
  // A constructor cannot hand the failure to the test, so the whole test process stops.
  if (!started) {
    std::cerr << "FakeServer: cannot listen on 127.0.0.1: " << started.error() << "\n";
    std::abort();
  }
  server_ = std::move(*started);
  port_ = server_->port();
}

// Stopping the server first ensures its callback, which uses this, is no longer running when
// handler_ and requests_ are destroyed.
FakeServer::~FakeServer() { server_.reset(); }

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
