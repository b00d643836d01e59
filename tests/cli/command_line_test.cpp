/*
 * Checks that choose_run_mode picks a single mode from the argument list, and that the usage text
 * names every option.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevra::cli {
namespace {

TEST(CommandLine, SwitchesByPrecedenceWholeAndCaseSensitive) {
  struct Case {
    int line;
    std::vector<std::string_view> args;
    RunMode mode;
  };
  // The pairs fix precedence: --stdio over --http over --update over --reset-keys over
  // --uninstall, --version over --reset-keys, --help over --version and --uninstall, and --stdio
  // over --version and --uninstall. Setup is the result when nothing matches. Only exact,
  // case-sensitive matches count, so --HTTP, --stdio=1, --Uninstall, --reset-key and
  // --uninstall=yes all give Setup, and args[0] is checked like any other argument.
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
      {__LINE__, {"lumivane", "--reset-keys"}, RunMode::ResetKeys},
      {__LINE__, {"lumivane", "--uninstall"}, RunMode::Uninstall},
      {__LINE__, {"lumivane", "--uninstall", "--reset-keys"}, RunMode::ResetKeys},
      {__LINE__, {"lumivane", "--uninstall", "--help"}, RunMode::Help},
      {__LINE__, {"lumivane", "--reset-keys", "--version"}, RunMode::Version},
      {__LINE__, {"lumivane", "--reset-keys", "--update"}, RunMode::Update},
      {__LINE__, {"lumivane", "--uninstall", "--stdio"}, RunMode::Stdio},
      {__LINE__, {"lumivane", "--Uninstall"}, RunMode::Setup},
      {__LINE__, {"lumivane", "--reset-key"}, RunMode::Setup},
      {__LINE__, {"lumivane", "--uninstall=yes"}, RunMode::Setup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(choose_run_mode(c.args), c.mode);
  }
}

TEST(CommandLine, UsageListsEveryMode) {
  for (const std::string_view option :
       {"--stdio", "--http", "--update", "--reset-keys", "--uninstall", "--help", "--version"}) {
    SCOPED_TRACE(option);
    // Each option must begin a line indented by two spaces and be followed by a space, so a
    // mention inside a sentence does not satisfy the check.
    EXPECT_NE(usage_text().find("\n  " + std::string(option) + " "), std::string_view::npos);
  }
}

}  // namespace
}  // namespace tevra::cli
