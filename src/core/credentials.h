// The user's brokerage keys, and how the broker client asks for them.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace tevra {

struct Credentials {
  std::string app_key;
  std::string app_secret_key;
};

// Gives the keys when the broker client first needs them (for an access token), and again for
// every later token; it may block until they are known. When there are none to give, the error is
// the user's text saying why and what to do. Called from any thread.
using CredentialsProvider = std::function<Result<Credentials, std::string>()>;

// A provider of keys that are already known.
inline CredentialsProvider known_credentials(Credentials credentials) {
  return [credentials = std::move(credentials)]() -> Result<Credentials, std::string> {
    return credentials;
  };
}

}  // namespace tevra
