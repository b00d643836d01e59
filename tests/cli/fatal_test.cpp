/*
 * Checks the panic description text and, in forked death-test children, what each fault handler
 * writes to standard error and to the log file below a temporary state folder.
 */
#include "cli/fatal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/fault.h"
#include "support/files.h"

namespace tevra::cli {
namespace {

TEST(Fault, DescriptionNamesTheSourceLocation) {
  const auto here = SourceLocation::current();
  // The form is "panicked at file:line:column:", then a newline and the message, with the location
  // taken from the SourceLocation passed in.
  EXPECT_EQ(fault_description("boom", here), std::string("panicked at ") + here.file_name() + ":" +
                                                 std::to_string(here.line()) + ":" +
                                                 std::to_string(here.column()) + ":\nboom");
}

// Runs `body` in a forked child with its own log folder; the child ends like the main sequence.
void fault_in_child(void (*install)(), void (*body)(), const std::string& state) {
  // The variable is set only inside the forked child, so the log lands in this test's temporary
  // folder and the parent reads it back afterwards.
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  install();
  const bool orderly = run_guarded(body);
  // The exit code is 0 when the body finished and 101 when run_guarded reports a fault. Both death
  // tests expect 101.
  std::exit(orderly ? 0 : 101);
}

TEST(FaultDeathTest, StdioHandlerWritesOnlyTheLogAndStandardError) {
  test::TempDir state;
  // The anchored regex requires standard error to hold the report and its newline and nothing
  // else.
  EXPECT_EXIT(fault_in_child(
                  &install_stdio_fault_handler, [] { panic("invariant broken"); }, state.path()),
              ::testing::ExitedWithCode(101),
              "^panicked at .*fatal_test.cpp:[0-9]+:[0-9]+:\ninvariant broken\n$");
  const std::string log = test::read_file(state.path() + "/Lumivane/cli.log");
  // The log entry carries a "STDIO PANIC: " prefix that standard error does not.
  EXPECT_TRUE(log.starts_with("STDIO PANIC: panicked at ")) << log;
  EXPECT_TRUE(log.ends_with(":\ninvariant broken\n")) << log;
}

TEST(FaultDeathTest, ConsoleHandlerReportsUncaughtExceptions) {
  test::TempDir state;
  EXPECT_EXIT(fault_in_child(
                  &install_console_fault_handler, [] { throw std::runtime_error("unexpected"); },
                  state.path()),
              ::testing::ExitedWithCode(101),
              "^\n\\[심각\\] PANIC: panicked at .*fatal_test.cpp:[0-9]+:[0-9]+:\nunexpected\n$");
  const std::string log = test::read_file(state.path() + "/Lumivane/cli.log");
  // The log line starts with plain "PANIC: ", without the tag shown on the console.
  EXPECT_TRUE(log.starts_with("PANIC: panicked at ")) << log;
  EXPECT_TRUE(log.ends_with(":\nunexpected\n")) << log;
}

}  // namespace
}  // namespace tevra::cli
