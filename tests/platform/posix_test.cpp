#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/credential_store.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/process.h"

namespace tevra::platform {
namespace {

using test::ProcessOptions;

// Sets variables for one test and puts the old values back afterwards.
class Env {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Env() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PosixPlatform, AppendedFilesAreTheOwnersAlone) {
  test::TempDir dir;
  const std::string file = dir.path() + "/orders.jsonl";
  ASSERT_TRUE(append_durably(file, "{}\n"));
  struct stat created {};
  ASSERT_EQ(::stat(file.c_str(), &created), 0);
  EXPECT_EQ(created.st_mode & 07777, 0600u);
  // A file that already exists keeps the mode its owner gave it.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(append_durably(file, "{}\n"));
  struct stat appended {};
  ASSERT_EQ(::stat(file.c_str(), &appended), 0);
  EXPECT_EQ(appended.st_mode & 07777, 0640u);
}

// A file that nobody may write is refused with the system's reason, also for the superuser,
// whom the system would let write it; a hard link keeps its file, owner mode included.
TEST(PosixPlatform, ReplacedFilesKeepTheirInodeWhenLinkedAndReadOnlyOnesAreRefused) {
  test::TempDir dir;
  const std::string file = dir.path() + "/settings.json";
  const std::string other_name = dir.path() + "/linked.json";
  test::write_file(file, "{}");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::link(file.c_str(), other_name.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(replace_file(other_name, "{\"a\": 1}"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(test::read_file(file), "{\"a\": 1}");

  // The file's owner runs the test; the superuser may write what its owner may not.
  const bool superuser = ::geteuid() == 0;
  struct Case {
    int line;
    mode_t mode;
    bool replaced;
  };
  const Case cases[] = {
      {__LINE__, 0444, false},
      {__LINE__, 0400, false},
      {__LINE__, 0000, false},
      {__LINE__, 0644, true},
      {__LINE__, 0200, true},
      {__LINE__, 0464, superuser},  // the group may write it; the system decides for the owner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file_of_case = dir.path() + "/read-only.json";
    test::write_file(file_of_case, "{}");
    ASSERT_EQ(::chmod(file_of_case.c_str(), c.mode), 0);
    const auto outcome = replace_file(file_of_case, "[]");
    if (c.replaced) {
      EXPECT_TRUE(outcome);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(io_error_text(outcome.error()), "Permission denied (os error 13)");
    }
    struct stat kept {};
    ASSERT_EQ(::stat(file_of_case.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, c.mode);
    ASSERT_EQ(::chmod(file_of_case.c_str(), 0600), 0);
    EXPECT_EQ(test::read_file(file_of_case), c.replaced ? "[]" : "{}");
    ::unlink(file_of_case.c_str());
  }
}

TEST(PosixPlatform, KnownFoldersFollowXdgAndHome) {
  struct Case {
    int line;
    const char* home;
    const char* state;
    const char* config;
    std::optional<std::string> local, roaming, profile;
  };
  const Case cases[] = {
      {__LINE__, "/h", nullptr, nullptr, "/h/.local/state", "/h/.config", "/h"},
      {__LINE__, "/h", "/s", "/c", "/s", "/c", "/h"},
      {__LINE__, "/h", "relative", "", "/h/.local/state", "/h/.config", "/h"},
      {__LINE__, nullptr, nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
      {__LINE__, nullptr, "/s", nullptr, "/s", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Env env;
    env.set("HOME", c.home);
    env.set("XDG_STATE_HOME", c.state);
    env.set("XDG_CONFIG_HOME", c.config);
    const auto text = [](std::optional<std::filesystem::path> p) -> std::optional<std::string> {
      return p ? std::optional<std::string>(p->string()) : std::nullopt;
    };
    EXPECT_EQ(text(known_folder(KnownFolder::LocalAppData)), c.local);
    EXPECT_EQ(text(known_folder(KnownFolder::RoamingAppData)), c.roaming);
    EXPECT_EQ(text(known_folder(KnownFolder::Profile)), c.profile);
  }
}

TEST(PosixPlatform, SecretServiceEntriesMatchSecretTool) {
  ASSERT_TRUE(write_secret("Lumivane", "appkey", "stored-by-lumivane", "c"));
  ProcessOptions options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}};
  options.args = {"lookup", "service", "Lumivane", "username", "appkey"};
  EXPECT_EQ(test::run_process("secret-tool", options).out, "stored-by-lumivane");
  options.args = {"search", "service", "Lumivane", "username", "appkey"};
  EXPECT_NE(test::run_process("secret-tool", options).out.find("label = appkey.Lumivane"),
            std::string::npos);

  options.args = {"store", "--label=x", "service", "Lumivane", "username", "appsecretkey"};
  options.input = "stored-by-secret-tool";
  ASSERT_EQ(test::run_process("secret-tool", options).exit_code, 0);
  const auto loaded = load_credentials("Lumivane");
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->app_key, "stored-by-lumivane");
  EXPECT_EQ(loaded->app_secret_key, "stored-by-secret-tool");
}

ProcessOptions secret_tool(std::vector<std::string> args, std::string input = "") {
  ProcessOptions options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}};
  options.args = std::move(args);
  options.input = std::move(input);
  return options;
}

size_t item_count(const std::string& service, const std::string& user) {
  const std::string listing =
      test::run_process("secret-tool",
                        secret_tool({"search", "--all", "service", service, "username", user}))
          .out;
  size_t count = 0;
  for (size_t at = listing.find("[/"); at != std::string::npos; at = listing.find("\n[/", at + 1)) {
    ++count;
  }
  return count;
}

// Other tools' items for the same service and user: reads take the newest, a write leaves only
// its own, a deletion removes them all.
TEST(PosixPlatform, OneItemPerUserNameWhoeverWroteTheOthers) {
  const std::string service = "LumivaneItemsTest";
  const auto store = [&](const std::string& extra, const std::string& value) {
    ASSERT_EQ(
        test::run_process("secret-tool", secret_tool({"store", "--label=other", "service", service,
                                                      "username", "appkey", "extra", extra},
                                                     value))
            .exit_code,
        0);
  };
  const auto read = [&] {
    auto value = read_secret(service, "appkey");
    return value ? *value : "error: " + value.error();
  };
  store("1", "first");
  store("2", "second");
  ASSERT_EQ(item_count(service, "appkey"), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read(), "second");  // the same every time

  ASSERT_TRUE(write_secret(service, "appkey", "ours", "c"));
  EXPECT_EQ(item_count(service, "appkey"), 1u);
  EXPECT_EQ(read(), "ours");
  ASSERT_TRUE(write_secret(service, "appkey", "ours again", "c"));
  EXPECT_EQ(item_count(service, "appkey"), 1u);

  store("3", "third");
  auto removed = delete_secret(service, "appkey");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(item_count(service, "appkey"), 0u);
  removed = delete_secret(service, "appkey");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(*removed);
}

TEST(PosixPlatform, FilesThatAreNoRegularFileAreNeverRead) {
  test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, dir.path() + "/link-to-fifo");
  using Kind = FileReadError::Kind;
  // Without the type check these would wait for a writer forever.
  EXPECT_EQ(read_file(fifo).error().kind, Kind::NotRegular);
  EXPECT_EQ(read_file(dir.path() + "/link-to-fifo").error().kind, Kind::NotRegular);
  EXPECT_EQ(read_file("/dev/null").error().kind, Kind::NotRegular);
  const auto folder = read_file(dir.path());
  EXPECT_EQ(folder.error().kind, Kind::Failed);
  EXPECT_EQ(io_error_text(folder.error().error), "Is a directory (os error 21)");
}

TEST(PosixPlatform, NoSessionBusMeansNoStore) {
  Env env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  env.set("DISPLAY", nullptr);
  // libsecret keeps its first bus connection for the process, so this runs in a child: a fresh
  // process, since a forked copy of this one could inherit a lock held by one of GLib's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto read = read_secret("Lumivane", "appkey");
        if (read) std::exit(0);
        std::fprintf(stderr, "%s", read.error().c_str());
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "^Couldn't access platform secure storage: ");
}

}  // namespace
}  // namespace tevra::platform
