// Which configured service addresses the program will talk to.
#pragma once

#include <string_view>

namespace tevra {

// https:// anywhere, or http:// only to a loopback host (127.0.0.1, localhost, [::1]), so that
// keys and tokens never cross the network in clear text.
bool is_acceptable_service_url(std::string_view url);

}  // namespace tevra
