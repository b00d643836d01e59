/*
 * Checks TEVRA_DEBUG_ASSERT: with debug assertions on, a false condition unwinds out of
 * run_guarded and leaves one report naming the file, line and expression; with them off, the
 * condition is never evaluated.
 */
#include "base/fault.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fault_capture.h"

namespace tevra {
namespace {

TEST(DebugAssert, ReportsTheExpressionAtItsPlaceAndUnwindsInDebugBuilds) {
  FaultCapture faults;
  int evaluated = 0;
  const auto counted = [&evaluated](bool holds) {
    ++evaluated;
    return holds;
  };
  TEVRA_DEBUG_ASSERT(counted(true));
  EXPECT_TRUE(faults.reports().empty());
  // The failing assertion must stay on the very next line, since the report has to name that line.
  const unsigned line = __LINE__ + 1;
  const bool unwound = !run_guarded([&] { TEVRA_DEBUG_ASSERT(counted(1 + 1 == 3)); });
  if (!debug_assertions) {
    // Compiled out: the condition is never evaluated, and nothing fails.
    EXPECT_EQ(evaluated, 0);
    EXPECT_FALSE(unwound);
    EXPECT_TRUE(faults.reports().empty());
    return;
  }
  // One evaluation for the passing assertion above, one for the failing one.
  EXPECT_EQ(evaluated, 2);
  EXPECT_TRUE(unwound);
  ASSERT_EQ(faults.reports().size(), 1u);
  const std::string& report = faults.reports()[0];
  EXPECT_TRUE(is_failed_assertion(report, "fault_test.cpp", "counted(1 + 1 == 3)")) << report;
  EXPECT_NE(report.find("fault_test.cpp:" + std::to_string(line) + ":"), std::string::npos)
      << report;
}

}  // namespace
}  // namespace tevra
