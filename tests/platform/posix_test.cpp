#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/credential_store.h"
#include "platform/platform.h"
#include "platform/session_bus.h"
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

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// Whatever mode the file had or the umask would give it, appending leaves it 0600.
TEST(PosixPlatform, AppendedFilesAreTheOwnersAlone) {
  struct Case {
    int line;
    std::optional<mode_t> existing;  // nothing: the file is created
    mode_t umask_value;
  };
  const Case cases[] = {
      {__LINE__, std::nullopt, 022}, {__LINE__, std::nullopt, 0277}, {__LINE__, 0644, 022},
      {__LINE__, 0640, 022},         {__LINE__, 0700, 022},          {__LINE__, 0400, 022},
      {__LINE__, 0600, 022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const std::string file = dir.path() + "/orders.jsonl";
    if (c.existing) {
      test::write_file(file, "{}\n");
      ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
    }
    const mode_t saved = ::umask(c.umask_value);
    const auto appended = append_durably(file, "{\"n\":1}\n");
    ::umask(saved);
    ASSERT_TRUE(appended) << appended.error().error.message();
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(test::read_file(file), std::string(c.existing ? "{}\n" : "") + "{\"n\":1}\n");
  }
}

// Only a regular file with one name is appended to: links are not followed and FIFOs not waited
// for, and what they lead to is left as it was.
TEST(PosixPlatform, AppendingRefusesWhatIsNoRegularFileOfItsOwn) {
  const std::string kinds[] = {"symlink",          "dangling symlink", "hard link",        "fifo",
                               "fifo with reader", "link to fifo",     "link to /dev/null"};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind);
    test::TempDir dir;
    const std::string file = dir.path() + "/orders.jsonl";
    const std::string other = dir.path() + "/other";
    int reader = -1;
    if (kind == "symlink" || kind == "hard link") {
      test::write_file(other, "mine\n");
      ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
      if (kind == "symlink") {
        std::filesystem::create_symlink(other, file);
      } else {
        std::filesystem::create_hard_link(other, file);
      }
    } else if (kind == "dangling symlink") {
      std::filesystem::create_symlink(other, file);
    } else if (kind == "link to /dev/null") {
      std::filesystem::create_symlink("/dev/null", file);
    } else {
      const std::string fifo = kind == "link to fifo" ? other : file;
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      if (kind == "link to fifo") std::filesystem::create_symlink(other, file);
      if (kind == "fifo with reader") {
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
      }
    }
    const auto refused = append_durably(file, "{}\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FileWriteError::Kind::NotRegular);
    if (reader >= 0) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into the FIFO
      ::close(reader);
    }
    if (kind == "symlink" || kind == "hard link") {
      EXPECT_EQ(test::read_file(other), "mine\n");
      EXPECT_EQ(mode_of(other), 0644u);
    }
    if (kind == "dangling symlink") {
      EXPECT_FALSE(std::filesystem::exists(other));
    }
  }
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

// The Secret Service takes text only up to a NUL: such a value is refused before the store is
// touched, and every item stays as it was, other tools' ones included.
TEST(PosixPlatform, AValueTheSecretServiceCannotHoldWholeChangesNothing) {
  using namespace std::string_literals;
  const std::string service = "LumivaneNulTest";
  ASSERT_TRUE(write_secret(service, "appkey", "old", "c"));
  ASSERT_EQ(
      test::run_process("secret-tool", secret_tool({"store", "--label=other", "service", service,
                                                    "username", "appkey", "extra", "1"},
                                                   "tool's"))
          .exit_code,
      0);
  for (const auto& value : {"new\0value"s, "\0"s, "new\0"s}) {
    SCOPED_TRACE(value.size());
    const auto refused = write_secret(service, "appkey", value, "c");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Platform secure storage failure: a value with a NUL character cannot be stored");
    EXPECT_EQ(item_count(service, "appkey"), 2u);
    const auto read = read_secret(service, "appkey");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "tool's");
  }
  auto removed = delete_secret(service, "appkey");
  ASSERT_TRUE(removed) << removed.error();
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

// A listening socket at `path`, closed with the test (the name stays until its folder goes).
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// A bus socket counts only where no other user could have put it or could swap it: the folder
// and the socket are changed one way at a time from a runtime folder as a session makes it.
TEST(PosixPlatform, OnlyABusSocketOfTheUsersOwnInAFolderOfItsOwnIsUsed) {
  const unsigned long me = ::getuid();
  const unsigned long other = me + 4242;
  struct Case {
    int line;
    const char* name;
    mode_t folder_mode;
    std::optional<unsigned long> folder_owner;  // nothing: this user
    std::optional<unsigned long> socket_owner;
    const char* layout;  // "socket", "linked socket", "file", "linked folder"
    bool usable;
  };
  const Case cases[] = {
      {__LINE__, "a session's runtime folder", 0700, {}, {}, "socket", true},
      {__LINE__, "readable by all, still the user's", 0755, {}, {}, "socket", true},
      {__LINE__, "world-writable folder", 0777, {}, {}, "socket", false},
      {__LINE__, "world-writable sticky folder", 01777, {}, {}, "socket", false},
      {__LINE__, "group-writable folder", 0770, {}, {}, "socket", false},
      {__LINE__, "folder of another user", 0700, other, {}, "socket", false},
      {__LINE__, "socket of another user", 0700, {}, other, "socket", false},
      {__LINE__, "a link to the user's socket", 0700, {}, {}, "linked socket", false},
      {__LINE__, "a regular file", 0700, {}, {}, "file", false},
      {__LINE__, "the folder is a link to one of the user's", 0700, {}, {}, "linked folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user takes root; the other cases run for anyone.
    if ((c.socket_owner || c.folder_owner) && ::geteuid() != 0) continue;
    test::TempDir dir;
    const std::string real = dir.path() + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    BoundSocket socket(real + "/bus");
    ASSERT_TRUE(socket.bound());
    std::string runtime = real;
    const std::string layout = c.layout;
    if (layout == "linked socket") {
      ASSERT_EQ(::rename((real + "/bus").c_str(), (real + "/real-bus").c_str()), 0);
      ASSERT_EQ(::symlink("real-bus", (real + "/bus").c_str()), 0);
    } else if (layout == "file") {
      ASSERT_EQ(::unlink((real + "/bus").c_str()), 0);
      test::write_file(real + "/bus", "");
    } else if (layout == "linked folder") {
      runtime = dir.path() + "/link";
      ASSERT_EQ(::symlink(real.c_str(), runtime.c_str()), 0);
    }
    if (c.socket_owner) {
      ASSERT_EQ(::lchown((real + "/bus").c_str(), *c.socket_owner, -1), 0);
    }
    if (c.folder_owner) {
      ASSERT_EQ(::chown(real.c_str(), *c.folder_owner, -1), 0);
    }
    ASSERT_EQ(::chmod(real.c_str(), c.folder_mode), 0);
    EXPECT_EQ(owned_bus_socket(runtime + "/bus", me), c.usable);
  }
}

// A file system of 64 KiB of its own, mounted for one test and unmounted on every way out; it
// takes root and the right to mount.
class SmallDisk {
 public:
  SmallDisk() {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0) {
      mounted_ = true;
    } else {
      why_not_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return dir_.path(); }

  // Takes every free block with a file of its own, which dropping it gives back.
  void fill() {
    const std::string filler = path() + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void drop_filler() { ASSERT_EQ(::unlink((path() + "/filler").c_str()), 0); }

 private:
  test::TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// A line that does not fit whole on a full disk is taken back: what stays is whole lines, and the
// next line after space came back starts on a line of its own.
TEST(PosixPlatform, AnAppendThatDoesNotFitLeavesNothingBehind) {
  struct Case {
    int line;
    size_t room;  // bytes left in the journal's last block when the disk is full
  };
  const Case cases[] = {{__LINE__, 40}, {__LINE__, 131}, {__LINE__, 0}};
  const std::string sending =
      R"({"In":{"account":"12345678-01","quantity":"1","symbol":"005930"},"id":"a-1","time":)"
      R"("2026-05-01T09:30:00.000Z","tool":"place_order"})"
      "\n";
  ASSERT_GT(sending.size(), 131u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.why_not();
    const std::filesystem::path journal = disk.path() + "/orders.jsonl";
    // One whole line that leaves `room` bytes in its last block.
    const std::string first = R"({"pad":")" + std::string(4096 - c.room - 11, 'p') + "\"}\n";
    ASSERT_TRUE(append_durably(journal, first));
    disk.fill();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto refused = append_durably(journal, sending);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, FileWriteError::Kind::Failed);
      EXPECT_EQ(io_error_text(refused.error().error), "No space left on device (os error 28)");
      EXPECT_EQ(test::read_file(journal.string()), first);
    }
    disk.drop_filler();
    ASSERT_TRUE(append_durably(journal, sending));
    EXPECT_EQ(test::read_file(journal.string()), first + sending);
  }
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
