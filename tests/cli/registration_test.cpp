/*
 * Checks register_stdio_server, which writes the program's stdio entry under mcpServers in a
 * client's JSON settings file. The cases cover a missing or empty file, keeping and sorting other
 * members and servers, and preserving members the user added to the entry. Files that cannot be
 * read as an object, or whose numbers cannot be written back exactly, must stay byte for byte as
 * they were. Output is indented by two spaces with sorted keys, and a last test checks the
 * completion message.
 */
#include "cli/registration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"

namespace tevra::cli {
namespace {

// A Windows path with non-ASCII characters, so every case also shows backslashes doubled and
// Korean text left unescaped in the file.
constexpr std::string_view k_exe = R"(C:\Users\김철수\Lumivane\lumivane.exe)";
// The entry as it appears pretty-printed four spaces deep inside mcpServers, with args before
// command because keys are sorted.
const std::string k_entry =
    "    \"tevra\": {\n"
    "      \"args\": [\n"
    "        \"--stdio\"\n"
    "      ],\n"
    "      \"command\": \"C:\\\\Users\\\\김철수\\\\Lumivane\\\\lumivane.exe\"\n"
    "    }";

TEST(Registration, WritesTheEntrySortedAndPretty) {
  struct Case {
    int line;
    std::optional<std::string> before;  // nothing: no file
    std::string after;
  };
  // A mcpServers value that is null, an array or missing is replaced by an object holding only the
  // entry. Other top-level members keep their values and are sorted around it, so a and b come
  // first.
  const Case cases[] = {
      {__LINE__, std::nullopt, "{\n  \"mcpServers\": {\n" + k_entry + "\n  }\n}"},
      {__LINE__, "{}", "{\n  \"mcpServers\": {\n" + k_entry + "\n  }\n}"},
      {__LINE__, R"({"mcpServers":null,"b":[],"a":{}})",
       "{\n  \"a\": {},\n  \"b\": [],\n  \"mcpServers\": {\n" + k_entry + "\n  }\n}"},
      {__LINE__, R"({"mcpServers":{"zeta":{"command":"z"},"alpha":{"command":"a"}}})",
       "{\n  \"mcpServers\": {\n    \"alpha\": {\n      \"command\": \"a\"\n    },\n" + k_entry +
           ",\n    \"zeta\": {\n      \"command\": \"z\"\n    }\n  }\n}"},
      {__LINE__, R"({"mcpServers":[1]})", "{\n  \"mcpServers\": {\n" + k_entry + "\n  }\n}"},
      // An entry that is no object becomes the entry alone.
      {__LINE__, R"({"mcpServers":{"tevra":"old"}})",
       "{\n  \"mcpServers\": {\n" + k_entry + "\n  }\n}"},
      {__LINE__, R"({"mcpServers":{"tevra":null}})",
       "{\n  \"mcpServers\": {\n" + k_entry + "\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    // The subfolder does not exist beforehand, so the case with no file shows registration
    // creating it.
    const std::string file = dir.path() + "/Claude/claude_desktop_config.json";
    if (c.before) test::write_file(file, *c.before);
    ASSERT_TRUE(register_stdio_server(file, k_exe));
    EXPECT_EQ(test::read_file(file), c.after);
    // Exactly one entry in the folder means any temporary file used for the write was renamed or
    // removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/Claude"),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
  }
}

// Set-up run again (after the executable moved, or a mistyped switch) sets the two members it
// owns; everything the user added to the entry stays, whatever its kind.
TEST(Registration, KeepsWhatTheUserAddedToTheEntry) {
  struct Case {
    int line;
    std::string before;
    std::string after;
  };
  // The env members come back with sorted names, although the first input lists them in another
  // order.
  const std::string env_block =
      "      \"env\": {\n"
      "        \"TEVRA_API_BASE_URL\": \"http://127.0.0.1:41234\",\n"
      "        \"TEVRA_ENABLE_TRADING\": \"1\",\n"
      "        \"TEVRA_MAX_ORDER_AMOUNT\": \"1000000\",\n"
      "        \"TEVRA_MAX_ORDER_QTY\": \"10\"\n"
      "      }";
  const std::string args_and_command =
      "      \"args\": [\n        \"--stdio\"\n      ],\n"
      "      \"command\": \"C:\\\\Users\\\\김철수\\\\Lumivane\\\\lumivane.exe\"";
  // Here command is replaced, args is added, and env plus the top-level theme are kept.
  const Case cases[] = {
      {__LINE__,
       R"({"mcpServers":{"tevra":{"command":"old","env":{"TEVRA_MAX_ORDER_QTY":"10",)"
       R"("TEVRA_ENABLE_TRADING":"1","TEVRA_MAX_ORDER_AMOUNT":"1000000",)"
       R"("TEVRA_API_BASE_URL":"http://127.0.0.1:41234"}}},"theme":"다크"})",
       "{\n  \"mcpServers\": {\n    \"tevra\": {\n" + args_and_command + ",\n" + env_block +
           "\n    }\n  },\n  \"theme\": \"다크\"\n}"},
      // Old arguments are replaced, the rest stays: a folder, a flag, a number, a null, a list.
      {__LINE__,
       R"({"mcpServers":{"tevra":{"args":["--http","-v"],"cwd":"D:\\work","disabled":false,)"
       R"("timeout":60000,"trust":null,"autoApprove":["get_quote"]}}})",
       "{\n  \"mcpServers\": {\n    \"tevra\": {\n"
       "      \"args\": [\n        \"--stdio\"\n      ],\n"
       "      \"autoApprove\": [\n        \"get_quote\"\n      ],\n"
       "      \"command\": \"C:\\\\Users\\\\김철수\\\\Lumivane\\\\lumivane.exe\",\n"
       "      \"cwd\": \"D:\\\\work\",\n"
       "      \"disabled\": false,\n"
       "      \"timeout\": 60000,\n"
       "      \"trust\": null\n"
       "    }\n  }\n}"},
      {__LINE__, R"({"mcpServers":{"tevra":{}}})",
       "{\n  \"mcpServers\": {\n    \"tevra\": {\n" + args_and_command + "\n    }\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const std::string file = dir.path() + "/settings.json";
    test::write_file(file, c.before);
    ASSERT_TRUE(register_stdio_server(file, k_exe));
    EXPECT_EQ(test::read_file(file), c.after);
    // Once more changes nothing.
    ASSERT_TRUE(register_stdio_server(file, k_exe));
    EXPECT_EQ(test::read_file(file), c.after);
  }
}

TEST(Registration, LeavesFilesItCannotReadAsAnObjectUntouched) {
  struct Case {
    int line;
    std::string content;
    std::string_view reason;
  };
  // Each unreadable form names its own reason: a comment, an empty text or a cut text gives "parse
  // error", a leading byte order mark gives "BOM", and invalid UTF-8 and a top-level array each
  // have their own Korean reason.
  const Case cases[] = {
      {__LINE__, "{\n  // a comment\n  \"a\": 1\n}", "parse error"},
      {__LINE__, "\xEF\xBB\xBF{}", "BOM"},
      {__LINE__, "{\"a\": \"\xff\"}", "UTF-8 아님"},
      {__LINE__, "{\"a\": ", "parse error"},
      {__LINE__, "[1, 2]", "최상위가 객체가 아님"},
      {__LINE__, "", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const std::string file = dir.path() + "/settings.json";
    test::write_file(file, c.content);
    const auto outcome = register_stdio_server(file, k_exe);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(
        outcome.error().starts_with("기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다("))
        << outcome.error();
    EXPECT_NE(outcome.error().find(c.reason), std::string::npos) << outcome.error();
    // The file is compared exactly, so even the byte order mark and the comment must survive
    // untouched.
    EXPECT_EQ(test::read_file(file), c.content);
  }
}

// Another program's number is written back as the same value, or the file is left alone.
TEST(Registration, NeverRoundsANumber) {
  struct Case {
    int line;
    std::string before;
    std::optional<std::string> kept;  // nothing: the file is rewritten with `written`
    std::string written;
  };
  // The first case shows accepted numbers normalised: -0.5e1 becomes -5.0, 1.50 becomes 1.5, and
  // the largest uint64 stays exact. Each other case holds a number beyond 64 bits or with more
  // digits than a double keeps, and the error quotes the first such number as written.
  const Case cases[] = {
      {__LINE__, R"({"window":{"x":-0.5e1,"zoom":1.50,"id":18446744073709551615}})", std::nullopt,
       "\"window\": {\n    \"id\": 18446744073709551615,\n    \"x\": -5.0,\n"
       "    \"zoom\": 1.5\n  }"},
      {__LINE__, R"({"window":{"id":18446744073709551616}})", "18446744073709551616", ""},
      {__LINE__, R"({"mcpServers":{"tevra":{"env":{},"timeout":12345678901234567890123}}})",
       "12345678901234567890123", ""},
      {__LINE__, R"({"a":[0.1,0.30000000000000000001]})", "0.30000000000000000001", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const std::string file = dir.path() + "/settings.json";
    test::write_file(file, c.before);
    const auto outcome = register_stdio_server(file, k_exe);
    if (c.kept) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(
          outcome.error(),
          "기존 설정 파일에 정확히 다시 쓸 수 없는 숫자가 있어 그대로 둡니다(" + *c.kept + ")");
      EXPECT_EQ(test::read_file(file), c.before);
    } else {
      ASSERT_TRUE(outcome);
      // When the file is rewritten, window follows mcpServers because of sorted key order.
      EXPECT_EQ(test::read_file(file),
                "{\n  \"mcpServers\": {\n" + k_entry + "\n  },\n  " + c.written + "\n}");
    }
  }
}

TEST(Registration, CompletionMessage) {
  // The client names appear in the order given, joined by ", " in the first list and by " / " in
  // the restart line.
  EXPECT_EQ(
      completion_message({"Claude Desktop", "Gemini CLI"}),
      "설정 완료!\n\n자동 등록(stdio): Claude Desktop, Gemini CLI\n\nClaude Desktop / Gemini CLI "
      "를 재시작하면\ntevra 도구가 보입니다.\n\nOpenAI는 'lumivane --http' 실행 후\n표시되는 "
      "스니펫을 코드에 넣으세요.\n\n⚠ 이 exe를 옮기거나 삭제하지 마세요.");
}

}  // namespace
}  // namespace tevra::cli
