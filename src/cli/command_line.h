// Which of the run modes this process runs, read once from the command line.
#pragma once

#include <span>
#include <string_view>

namespace tevra::cli {

enum class RunMode { Setup, Stdio, Http, Update, Help, Version, ResetKeys, Uninstall };

// Whole arguments, compared exactly, in any position: "--stdio", else "--http", else "--update";
// otherwise "--help" or "--version"; otherwise "--reset-keys", else "--uninstall"; otherwise
// set-up.
RunMode choose_run_mode(std::span<const std::string_view> args);

std::string_view usage_text();

}  // namespace tevra::cli
