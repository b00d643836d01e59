#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/registration.h"
#include "support/files.h"

namespace tevra::cli {
namespace {

TEST(Registration, KeepsPermissionsAndReportsUnwritableFolders) {
  test::TempDir dir;
  const std::string file = dir.path() + "/settings.json";
  test::write_file(file, "{}");
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(register_stdio_server(file, "/opt/lumivane"));
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A file where the host's folder should be: the folder cannot be created.
  test::write_file(dir.path() + "/home", "");
  const auto outcome = register_stdio_server(dir.path() + "/home/.gemini/settings.json", "/opt/x");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tevra::cli
