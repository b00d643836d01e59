// The user's brokerage keys.
#pragma once

#include <future>
#include <string>

namespace tevra {

struct Credentials {
  std::string app_key;
  std::string app_secret_key;
};

// Credentials that are already known, for code that accepts them while they are still loading.
inline std::shared_future<Credentials> ready(Credentials credentials) {
  std::promise<Credentials> promise;
  promise.set_value(std::move(credentials));
  return promise.get_future().share();
}

}  // namespace tevra
