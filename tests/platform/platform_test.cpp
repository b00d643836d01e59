/*
 * Exercises the platform layer through its public calls: terminal pipe name checks, the session
 * bus fallback, random bytes, durable and rotating appends, whole-file reads and replacements, and
 * the secure secret store. File tests each build their own temporary folder. Secret tests each use
 * a service name of their own but share the platform's store. Table-driven tests pass `__LINE__`
 * or a case name to SCOPED_TRACE, so a failure names its row rather than the loop.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/credential_store.h"
#include "platform/session_bus.h"
#include "support/files.h"

namespace tevra::platform {
namespace {

// A name counts as a terminal only when the `msys-` or `cygwin-` part and a `-pty` part both
// appear, with or without a leading device path. A bare `-pipe` ending, the parts in reverse
// order, a backslash after the prefix, or an empty name all give false.
TEST(Platform, TerminalPipeNames) {
  struct Case {
    int line;
    std::string_view name;
    bool terminal;
  };
  const Case cases[] = {
      {__LINE__, R"(\msys-1888ae32e00d56aa-pty0-to-master)", true},
      {__LINE__, R"(\Device\NamedPipe\cygwin-e022582115c10879-pty4-from-master)", true},
      {__LINE__, "msys-x-pty", true},
      {__LINE__, R"(\msys-1888ae32e00d56aa-pipe)", false},
      {__LINE__, R"(\pty-msys-1)", false},
      {__LINE__, R"(\msys-a\b-pty)", false},
      {__LINE__, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_terminal_pipe_name(c.name), c.terminal);
  }
}

// Tokens and journal tags take their whole strength from every byte of the buffer being drawn,
// whatever its length: no byte may keep its old value or repeat a fixed one.
TEST(Platform, SessionBusFallsBackToWhereDesktopSessionsPlaceIt) {
  // `sockets` lists the paths the probe reports as present. `asked` records every path the
  // function probed, in order, so each case checks both the choice and where probing stopped.
  struct Case {
    const char* name;
    std::string_view address;
    std::string_view runtime_dir;
    unsigned long uid;
    std::vector<std::string> sockets;
    std::optional<std::string> chosen;
    std::vector<std::string> asked;
  };
  // A given address means nothing is probed and no fallback is returned. A relative runtime folder
  // is skipped without a probe, leaving only `/run/user/<uid>/bus`. In the escape case, space
  // becomes `%20`, `;` becomes `%3b`, `,` becomes `%2c`, `=` becomes `%3d` and `%` becomes `%25`.
  // Each byte of the two-byte UTF-8 `é` is escaped too, in lower-case hex.
  const Case cases[] = {
      {"given address wins",
       "unix:path=/x/bus",
       "/run/user/1000",
       1000,
       {"/run/user/1000/bus"},
       std::nullopt,
       {}},
      {"runtime folder first",
       "",
       "/tmp/rt",
       1000,
       {"/tmp/rt/bus", "/run/user/1000/bus"},
       "unix:path=/tmp/rt/bus",
       {"/tmp/rt/bus"}},
      {"then the user's run folder",
       "",
       "/tmp/rt",
       1000,
       {"/run/user/1000/bus"},
       "unix:path=/run/user/1000/bus",
       {"/tmp/rt/bus", "/run/user/1000/bus"}},
      {"no runtime folder",
       "",
       "",
       0,
       {"/run/user/0/bus"},
       "unix:path=/run/user/0/bus",
       {"/run/user/0/bus"}},
      {"relative runtime folder ignored",
       "",
       "rt",
       42,
       {"rt/bus"},
       std::nullopt,
       {"/run/user/42/bus"}},
      {"no socket anywhere",
       "",
       "/tmp/rt",
       1000,
       {},
       std::nullopt,
       {"/tmp/rt/bus", "/run/user/1000/bus"}},
      {"unusual bytes escaped",
       "",
       "/tmp/a b;c,d=%é",
       7,
       {"/tmp/a b;c,d=%é/bus"},
       "unix:path=/tmp/a%20b%3bc%2cd%3d%25%c3%a9/bus",
       {"/tmp/a b;c,d=%é/bus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto chosen =
        fallback_session_bus({c.address, c.runtime_dir, c.uid}, [&](const std::string& path) {
          asked.push_back(path);
          return std::find(c.sockets.begin(), c.sockets.end(), path) != c.sockets.end();
        });
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(Platform, RandomBytesFillEveryByteOfAnyBuffer) {
  // Each size is checked separately so that partial fills at any length show up in the trace.
  for (const size_t size : {size_t{1}, size_t{16}, size_t{32}, size_t{33}, size_t{4096}}) {
    SCOPED_TRACE(size);
    // Buffers start at zero, so a byte that `random_bytes` never touched stays equal in all 64
    // draws.
    std::vector<std::vector<uint8_t>> draws(64, std::vector<uint8_t>(size, 0));
    for (auto& draw : draws) random_bytes(draw);
    for (size_t at = 0; at < size; ++at) {
      bool varies = false;
      for (const auto& draw : draws) varies = varies || draw[at] != draws[0][at];
      // 64 equal draws of one byte happen by chance with odds of 256^-63.
      EXPECT_TRUE(varies) << "byte " << at;
    }
  }
}

TEST(Platform, AppendDurablyCreatesThenAppendsWholeWrites) {
  test::TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "orders.jsonl";
  // The first call must create the file and the second must append. Non-ASCII text checks that
  // bytes are written unchanged.
  for (const char* line : {"첫 줄\n", "둘째 줄\n"}) {
    const auto appended = append_durably(file, line);
    ASSERT_TRUE(appended) << appended.error().error.message();
  }
  EXPECT_EQ(test::read_file(file.string()), "첫 줄\n둘째 줄\n");

  // A folder where the file should be, or a missing folder: the error is the system's own (the
  // systems differ in which).
  for (const auto& path :
       {std::filesystem::path(dir.path()), std::filesystem::path(dir.path()) / "missing" / "f"}) {
    // Both paths fail as `Kind::Failed` and carry a set error code rather than an empty one.
    const auto refused = append_durably(path, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FileWriteError::Kind::Failed);
    EXPECT_TRUE(refused.error().error);
  }
}

// A second name for the file (a hard link) would take the lines, and on POSIX the owner-only
// mode, to wherever the other name lives: refused, and that file is left as it was.
TEST(Platform, AppendDurablyRefusesAFileWithAnotherName) {
  test::TempDir dir;
  const std::filesystem::path other = std::filesystem::u8path(dir.path() + "/other");
  const std::filesystem::path file = std::filesystem::u8path(dir.path() + "/orders.jsonl");
  test::write_file(dir.path() + "/other", "mine\n");
  // The journal path becomes a second name for `other`, so the file's link count is two.
  std::filesystem::create_hard_link(other, file);
  const auto refused = append_durably(file, "{}\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FileWriteError::Kind::NotRegular);
  // `other` keeps its own content, so nothing was written through the link.
  EXPECT_EQ(test::read_file(dir.path() + "/other"), "mine\n");
}

// The value read back, or the store's error text.
std::string read_back(std::string_view service, std::string_view user) {
  // Folding success and failure into one string lets a single EXPECT_EQ check either. The `error:
  // ` prefix keeps an error apart from a stored value.
  auto read = read_secret(service, user);
  return read ? *read : "error: " + read.error();
}

// The store's error text, or "ok".
template <typename T>
std::string outcome(const Result<T, std::string>& result) {
  // Works for any success type, since only the error text is compared.
  return result ? "ok" : result.error();
}

TEST(Platform, SecretsRoundTripAndReplace) {
  // A missing entry is reported with the store's own text, not an empty value.
  EXPECT_EQ(read_back("LumivaneTest", "nobody"),
            "error: No matching entry found in secure storage");
  EXPECT_EQ(outcome(write_secret("LumivaneTest", "appkey", "첫 값", "c")), "ok");
  // The second write replaces the first under the same service and user instead of adding an
  // entry.
  EXPECT_EQ(outcome(write_secret("LumivaneTest", "appkey", "두 번째 값", "c")), "ok");
  EXPECT_EQ(read_back("LumivaneTest", "appkey"), "두 번째 값");
  // An empty value round-trips as an empty string, which is distinct from a missing entry.
  EXPECT_EQ(outcome(write_secret("LumivaneTest", "empty", "", "c")), "ok");
  EXPECT_EQ(read_back("LumivaneTest", "empty"), "");
}

TEST(Platform, SecretsAreDeletedOnceThenNothingIsStored) {
  EXPECT_EQ(outcome(write_secret("LumivaneDeleteTest", "appkey", "v", "c")), "ok");
  // Success carries a bool: true when an entry was removed, false when none existed. Only a store
  // failure is an error.
  auto removed = delete_secret("LumivaneDeleteTest", "appkey");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(read_back("LumivaneDeleteTest", "appkey"),
            "error: No matching entry found in secure storage");
  removed = delete_secret("LumivaneDeleteTest", "appkey");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(*removed);
}

TEST(Platform, AppendRotatingMovesTheFullFileAside) {
  test::TempDir dir;
  const std::filesystem::path file = std::filesystem::u8path(dir.path() + "/log");
  const std::string previous = dir.path() + "/log.1";
  struct Step {
    int line;
    std::string append;
    std::string file_after;
    std::string previous_after;  // what log.1 holds afterwards
  };
  // With a limit of 10, step two finds 6 bytes already there and 5 to add; 11 > 10, so the file
  // moves to log.1. Step three holds 5 + 3 = 8 bytes and stays. Step four, at 8 + 14, rotates
  // again and overwrites log.1.
  const Step steps[] = {
      {__LINE__, "12345\n", "12345\n", ""},
      {__LINE__, "6789\n", "6789\n", "12345\n"},  // 6 + 5 > 10
      {__LINE__, "ab\n", "6789\nab\n", "12345\n"},
      {__LINE__, "0123456789ABC\n", "0123456789ABC\n", "6789\nab\n"},  // replaces log.1
      {__LINE__, "x\n", "x\n", "0123456789ABC\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    // The limit is 10 bytes for the file after the append.
    append_rotating(file, step.append, 10);
    EXPECT_EQ(test::read_file(dir.path() + "/log"), step.file_after);
    EXPECT_EQ(test::read_file(previous), step.previous_after);
  }
  // A line longer than the limit in an empty file is written all the same.
  test::TempDir other;
  append_rotating(std::filesystem::u8path(other.path() + "/log"), "0123456789ABC\n", 10);
  EXPECT_EQ(test::read_file(other.path() + "/log"), "0123456789ABC\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(other.path() + "/log.1")));
}

TEST(Platform, ReadFileTellsMissingReadAndFailed) {
  test::TempDir dir;
  const auto path = [&](const std::string& name) {
    return std::filesystem::u8path(dir.path() + "/" + name);
  };
  using Kind = FileReadError::Kind;
  // A path below a missing folder is also reported as Missing, not as Failed.
  EXPECT_EQ(read_file(path("missing")).error().kind, Kind::Missing);
  EXPECT_EQ(read_file(path("missing/below")).error().kind, Kind::Missing);
  // The explicit length keeps the embedded NUL and the CR after it. The read must return these
  // bytes unchanged, with no newline translation.
  const std::string content("{\"a\": \"\xEA\xB0\x80\"}\0\r\n", 14);
  test::write_file(dir.path() + "/file", content);
  const auto read = read_file(path("file"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, content);
  std::filesystem::create_directory(path("folder"));
  const auto folder = read_file(path("folder"));
  ASSERT_FALSE(folder);
  // A folder is a failure with the system's error code, not Missing.
  EXPECT_EQ(folder.error().kind, Kind::Failed);
  EXPECT_TRUE(folder.error().error);
}

TEST(Platform, ReplaceFileWritesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const auto file = std::filesystem::u8path(dir.path() + "/설정.json");
  for (const char* content : {"first", "second"}) {
    const auto replaced = replace_file(file, content);
    ASSERT_TRUE(replaced) << replaced.error().message();
  }
  EXPECT_EQ(test::read_file(dir.path() + "/설정.json"), "second");
  // Exactly one entry in the folder means no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())),
                          std::filesystem::directory_iterator()),
            1);
}

// Every name of a file with several shows the new content; a read-only file stays as it was,
// also where this process could write it all the same.
TEST(Platform, ReplaceFileKeepsHardLinksAndLeavesReadOnlyFiles) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const auto path = [&](const std::string& name) { return fs::u8path(dir.path() + "/" + name); };
  const auto files_in_folder = [&] {
    return std::distance(fs::directory_iterator(fs::u8path(dir.path())), fs::directory_iterator());
  };
  test::write_file(dir.path() + "/설정.json", "{\"old\": true}");
  // Both names now share one file. Replacing through `dotfiles.json` must change that shared file,
  // not swap in a new one under a single name.
  fs::create_hard_link(path("설정.json"), path("dotfiles.json"));
  // A longer content and then a shorter one check that no tail of an earlier content survives.
  for (const std::string content : {"{\"a longer content\": \"than before\"}", "{}"}) {
    SCOPED_TRACE(content);
    const auto replaced = replace_file(path("dotfiles.json"), content);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(test::read_file(dir.path() + "/설정.json"), content);
    EXPECT_EQ(test::read_file(dir.path() + "/dotfiles.json"), content);
  }

  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  test::write_file(dir.path() + "/read-only.json", "{\"kept\": 1}");
  fs::permissions(path("read-only.json"), read_only);
  EXPECT_FALSE(replace_file(path("read-only.json"), "{}"));
  EXPECT_EQ(test::read_file(dir.path() + "/read-only.json"), "{\"kept\": 1}");
  // The refused replace must not have changed the mode either.
  EXPECT_EQ(fs::status(path("read-only.json")).permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_EQ(files_in_folder(), 3);  // no temporary file left behind
  // Owner write is given back so the temporary folder can be removed at the end.
  fs::permissions(path("read-only.json"), fs::perms::owner_write, fs::perm_options::add);
}

TEST(CredentialStore, OverLimitValuesAreRefusedBeforeWriting) {
  const std::string at_limit(1280, 'a');
  const std::string over(1281, 'a');
  // A value of exactly 1280 characters is accepted.
  EXPECT_TRUE(save_credentials("LumivaneLimitTest", {at_limit, "s"}));
  EXPECT_EQ(save_credentials("LumivaneLimitTest", {"k", over}).error().display(),
            "시크릿 저장소 오류: Attribute 'password' is longer than platform limit of 2560 chars");
  // 641 emoji make 1282 UTF-16 units, two over 1280, though only 641 characters. Refusing them
  // shows the limit is counted in UTF-16 units.
  const std::string emoji_641 = [] {
    std::string s;
    for (int i = 0; i < 641; ++i) s += "😀";  // two UTF-16 units each
    return s;
  }();
  EXPECT_FALSE(save_credentials("LumivaneLimitTest", {emoji_641, "s"}));
}

}  // namespace
}  // namespace tevra::platform
