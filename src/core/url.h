// The two pieces of URL text that requests to the brokerage are built from.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tevra {

// application/x-www-form-urlencoded pairs, in the order given.
std::string form_encode(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

// The base URL with every trailing slash removed, then the path.
std::string join_url(std::string_view base_url, std::string_view path);

}  // namespace tevra
