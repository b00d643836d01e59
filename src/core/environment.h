// Environment variables as the program reads them: once, at start.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tevra {

// Looks a variable up by its exact name; nothing when it is unset or its value is not valid
// Unicode. Readers take one so that tests can hand in their own environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

}  // namespace tevra
