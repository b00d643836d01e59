// Telling the user, at the start of a mode, that a configured service address was refused.
#pragma once

#include <string>
#include <vector>

#include "core/environment.h"

namespace tevra::cli {

// One line per refused TEVRA_API_BASE_URL or TEVRA_UPDATE_URL: "[경고] " and the refusal, which
// names the variable, what the run does instead and why the value was refused.
std::vector<std::string> address_warnings(const EnvLookup& env = process_env);

// Writes every warning line to the log and, when `on_console`, to standard error.
void warn_about_refused_addresses(bool on_console);

}  // namespace tevra::cli
