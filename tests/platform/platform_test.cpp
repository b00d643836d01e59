#include "platform/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "core/credential_store.h"
#include "support/files.h"

namespace tevra::platform {
namespace {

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

TEST(Platform, RandomBytesDiffer) {
  std::array<uint8_t, 32> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
}

TEST(Platform, AppendDurablyCreatesThenAppendsWholeWrites) {
  test::TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "orders.jsonl";
  std::error_code error;
  ASSERT_TRUE(append_durably(file, "첫 줄\n", error)) << error.message();
  ASSERT_TRUE(append_durably(file, "둘째 줄\n", error)) << error.message();
  EXPECT_EQ(test::read_file(file.string()), "첫 줄\n둘째 줄\n");

  // A folder where the file should be: the error is the system's.
  EXPECT_FALSE(append_durably(dir.path(), "x", error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(append_durably(std::filesystem::path(dir.path()) / "missing" / "f", "x", error));
  EXPECT_TRUE(error);
}

TEST(Platform, SecretsRoundTripAndReplace) {
  std::string value, error;
  EXPECT_FALSE(read_secret("LumivaneTest", "nobody", value, error));
  EXPECT_EQ(error, "No matching entry found in secure storage");
  ASSERT_TRUE(write_secret("LumivaneTest", "appkey", "첫 값", error)) << error;
  ASSERT_TRUE(write_secret("LumivaneTest", "appkey", "두 번째 값", error)) << error;
  ASSERT_TRUE(read_secret("LumivaneTest", "appkey", value, error)) << error;
  EXPECT_EQ(value, "두 번째 값");
  ASSERT_TRUE(write_secret("LumivaneTest", "empty", "", error)) << error;
  ASSERT_TRUE(read_secret("LumivaneTest", "empty", value, error)) << error;
  EXPECT_EQ(value, "");
}

TEST(Platform, SecretsAreDeletedOnceThenNothingIsStored) {
  std::string value, error;
  ASSERT_TRUE(write_secret("LumivaneDeleteTest", "appkey", "v", error)) << error;
  EXPECT_EQ(delete_secret("LumivaneDeleteTest", "appkey", error), SecretRemoval::Removed) << error;
  EXPECT_FALSE(read_secret("LumivaneDeleteTest", "appkey", value, error));
  EXPECT_EQ(error, "No matching entry found in secure storage");
  EXPECT_EQ(delete_secret("LumivaneDeleteTest", "appkey", error), SecretRemoval::NothingStored);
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
  const Step steps[] = {
      {__LINE__, "12345\n", "12345\n", ""},
      {__LINE__, "6789\n", "6789\n", "12345\n"},  // 6 + 5 > 10
      {__LINE__, "ab\n", "6789\nab\n", "12345\n"},
      {__LINE__, "0123456789ABC\n", "0123456789ABC\n", "6789\nab\n"},  // replaces log.1
      {__LINE__, "x\n", "x\n", "0123456789ABC\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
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
  std::string bytes;
  std::error_code error;
  const auto path = [&](const std::string& name) {
    return std::filesystem::u8path(dir.path() + "/" + name);
  };
  EXPECT_EQ(read_file(path("missing"), bytes, error), FileRead::Missing);
  EXPECT_EQ(read_file(path("missing/below"), bytes, error), FileRead::Missing);
  const std::string content("{\"a\": \"\xEA\xB0\x80\"}\0\r\n", 14);
  test::write_file(dir.path() + "/file", content);
  ASSERT_EQ(read_file(path("file"), bytes, error), FileRead::Read);
  EXPECT_EQ(bytes, content);
  std::filesystem::create_directory(path("folder"));
  EXPECT_EQ(read_file(path("folder"), bytes, error), FileRead::Failed);
  EXPECT_TRUE(error);
}

TEST(Platform, ReplaceFileWritesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const auto file = std::filesystem::u8path(dir.path() + "/설정.json");
  std::error_code error;
  ASSERT_TRUE(replace_file(file, "first", error)) << error.message();
  ASSERT_TRUE(replace_file(file, "second", error)) << error.message();
  EXPECT_EQ(test::read_file(dir.path() + "/설정.json"), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CredentialStore, OverLimitValuesAreRefusedBeforeWriting) {
  const std::string at_limit(1280, 'a');
  const std::string over(1281, 'a');
  EXPECT_TRUE(save_credentials("LumivaneLimitTest", {at_limit, "s"}));
  EXPECT_EQ(save_credentials("LumivaneLimitTest", {"k", over}).error().display(),
            "시크릿 저장소 오류: Attribute 'password' is longer than platform limit of 2560 chars");
  const std::string emoji_641 = [] {
    std::string s;
    for (int i = 0; i < 641; ++i) s += "😀";  // two UTF-16 units each
    return s;
  }();
  EXPECT_FALSE(save_credentials("LumivaneLimitTest", {emoji_641, "s"}));
}

}  // namespace
}  // namespace tevra::platform
