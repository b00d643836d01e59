// The user's brokerage keys.
#pragma once

#include <string>

namespace tevra {

struct Credentials {
  std::string app_key;
  std::string app_secret_key;
};

}  // namespace tevra
