/*
 * Checks how choose_run_mode turns a command line into a RunMode. The rows show that stdio beats
 * http and version, http beats update, and help beats version. Flags match only as whole,
 * case-sensitive words, and any line without one gives Setup.
 */
#include "cli/run_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace tevra::cli {
namespace {

TEST(RunMode, SwitchesByPrecedenceWholeAndCaseSensitive) {
  struct Case {
    int line;
    std::vector<std::string_view> args;
    RunMode mode;
  };
  // Each row records its own __LINE__, so the SCOPED_TRACE below names the failing row. The first
  // argument is scanned like any other, as the lone "--stdio" row shows.
  const Case cases[] = {
      {__LINE__, {"lumivane"}, RunMode::Setup},
      {__LINE__, {"lumivane", "--http", "--stdio"}, RunMode::Stdio},
      {__LINE__, {"lumivane", "--update", "--http"}, RunMode::Http},
      {__LINE__, {"lumivane", "x", "--update"}, RunMode::Update},
      {__LINE__, {"lumivane", "--HTTP"}, RunMode::Setup},
      {__LINE__, {"lumivane", "--stdio=1"}, RunMode::Setup},
      {__LINE__, {"--stdio"}, RunMode::Stdio},  // the program's own path counts too
      {__LINE__, {"lumivane", "--help"}, RunMode::Help},
      {__LINE__, {"lumivane", "--version", "--help"}, RunMode::Help},
      {__LINE__, {"lumivane", "--version"}, RunMode::Version},
      {__LINE__, {"lumivane", "--version", "--stdio"}, RunMode::Stdio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(choose_run_mode(c.args), c.mode);
  }
}

}  // namespace
}  // namespace tevra::cli
