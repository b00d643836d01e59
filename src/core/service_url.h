// Which configured service addresses the program will talk to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/environment.h"

namespace tevra {

// How the program uses an address: as the base that request paths are appended to (the
// brokerage's), or whole (the update manifest's).
enum class AddressUse { Base, Whole };

// Nothing when `url` is acceptable: https:// anywhere, or http:// only to a loopback host
// (127.0.0.1, localhost, [::1]), so that keys and tokens never cross the network in clear text;
// a base also has no query or fragment, after which an appended path would not be a path.
// Otherwise why it is not, in Korean: its form, its scheme, its host or its query or fragment.
std::optional<std::string> service_url_refusal(std::string_view url,
                                               AddressUse use = AddressUse::Base);

// A service address for the run. A variable that is set to an unacceptable value is an explicit
// wish that cannot be met: it never falls back to the built-in address.
struct ServiceAddress {
  std::string url;                     // empty when refused
  std::optional<std::string> refusal;  // names the variable, the reason and the consequence
};

// The value of `variable` when it is set and not empty, else `built_in`. A refused value gives
// an empty url and the text `variable` + " 값을 쓸 수 없어 " + `consequence` + ": " + reason.
ServiceAddress configured_service_url(const EnvLookup& env, const char* variable,
                                      std::string_view built_in, std::string_view consequence,
                                      AddressUse use = AddressUse::Base);

}  // namespace tevra
