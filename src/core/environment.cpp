/*
 * Reads one process environment variable, treating a value that is not valid UTF-8 as unset.
 */
#include "core/environment.h"

#include "base/text.h"
#include "platform/platform.h"

namespace tevra {

std::optional<std::string> process_env(const char* name) {
  auto value = platform::env_var(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace tevra
