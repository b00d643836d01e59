// The user's brokerage keys, and how the broker client asks for them.
#pragma once

#include <functional>
#include <string>

namespace tevra {

struct Credentials {
  std::string app_key;
  std::string app_secret_key;
};

// Gives the keys when the broker client first needs them (for an access token), and again for
// every later token; it may block until they are known. Called from any thread.
using CredentialsProvider = std::function<Credentials()>;

// A provider of keys that are already known.
inline CredentialsProvider known_credentials(Credentials credentials) {
  return [credentials = std::move(credentials)] { return credentials; };
}

}  // namespace tevra
