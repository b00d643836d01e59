// Which configured service addresses the program will talk to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/environment.h"

namespace tevra {

// Nothing when `url` is acceptable: https:// anywhere, or http:// only to a loopback host
// (127.0.0.1, localhost, [::1]), so that keys and tokens never cross the network in clear text.
// Otherwise why it is not, in Korean: its form, its scheme or its host.
std::optional<std::string> service_url_refusal(std::string_view url);

// A service address for the run. A variable that is set to an unacceptable value is an explicit
// wish that cannot be met: it never falls back to the built-in address.
struct ServiceAddress {
  std::string url;                     // empty when refused
  std::optional<std::string> refusal;  // names the variable, the reason and the consequence
};

// The value of `variable` when it is set and not empty, else `built_in`. A refused value gives
// an empty url and the text `variable` + " 값을 쓸 수 없어 " + `consequence` + ": " + reason.
ServiceAddress configured_service_url(const EnvLookup& env, const char* variable,
                                      std::string_view built_in, std::string_view consequence);

}  // namespace tevra
