/*
 * Checks that the log and the order journal are both placed in the program's own folder under the
 * platform's local application data folder.
 */
#include "cli/log.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tevra::cli {
namespace {

TEST(Log, TheLogAndTheJournalLiveInTheUsersLocalStateFolder) {
  const auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  ASSERT_TRUE(local);
  EXPECT_EQ(log_file(), *local / "Lumivane" / "cli.log");
  EXPECT_EQ(order_journal_file(), *local / "Lumivane" / "orders.jsonl");
}

}  // namespace
}  // namespace tevra::cli
