/*
 * Copies argv into string views and returns run_main's status as the exit code.
 */
#include <string_view>
#include <vector>

#include "cli/run_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv, argv + argc);
  return tevra::cli::run_main(args);
}
