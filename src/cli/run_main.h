// The process's main sequence: choose the mode, install its fault handler, run it.
#pragma once

#include <span>
#include <string_view>

namespace tevra::cli {

// Returns the process exit status: 0 for every orderly end, also after a reported failure,
// except that --reset-keys and --uninstall end with a status of their own when they left
// something undone.
int run_main(std::span<const std::string_view> args);

}  // namespace tevra::cli
