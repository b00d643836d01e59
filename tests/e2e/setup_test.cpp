/*
 * End-to-end tests of lumivane's console set-up and of its --update check. Each test runs the real
 * executable in an isolated home from session.h, pipes in what a user would type, and compares
 * exact standard output, standard error, the log, the credential store and the host configuration
 * files written under that home. The Setup fixture empties lumivane's stored keys before each test
 * and serves a manifest that reports this build's version, so every set-up run ends on the
 * up-to-date line. Tests that need a fresh home for each case build their own TempDir and point
 * TEVRA_UPDATE_URL at the same manifest. The Update test starts its own fake server for each case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/version.h"
#include "e2e/session.h"
#include "platform/platform.h"
#include "support/fake_server.h"

namespace tevra::test {
namespace {

// Frames the set-up heading as 44 '=' characters; k_rule_dash below frames the closing summary the
// same way.
const std::string k_rule_eq(44, '=');
// This build's version, as set-up prints it.
const std::string k_version = "v" + std::string(current_version);
const std::string k_rule_dash(44, '-');

// The closing block set-up prints after registering. `registered` is the host list exactly as
// printed, which is empty when no host was registered, and `exe` is the path the entries point at.
// The expected outputs place it between the registration lines and the version line.
std::string summary(const std::string& registered, const std::string& exe) {
  return k_rule_dash + "\n✅ 설정 완료! 자동 등록(stdio): " + registered +
         "\n\n  • Claude Desktop / Gemini CLI 는 이 exe를 자동 실행합니다(stdio).\n    경로: " +
         exe +
         "\n  • ⚠ 이 exe를 옮기거나 삭제하지 마세요(경로가 등록됨).\n"
         "  • 👉 Claude Desktop / Gemini CLI 를 재시작하면 tevra 도구가 보입니다.\n"
         "  • OpenAI Agents SDK: 설정파일이 아니라 코드 방식 → 이 exe를 --http 로 실행 후\n"
         "    표시되는 스니펫을 OpenAI 코드에 넣으세요. (lumivane --http)\n" +
         k_rule_dash + "\n";
}

// Shares one home, one manifest server and a clean credential store across the set-up tests that
// do not loop over cases.
class Setup : public ::testing::Test {
 protected:
  // The store is shared through the test's session bus, so keys left by an earlier test would make
  // set-up skip the key question.
  void SetUp() override { clear_stored_keys(); }

  // Sends the update check to manifest_ and not to any other address, so the version line at the
  // end of every run is known in advance.
  std::map<std::string, std::string> env() {
    auto vars = isolated_env(home_.path());
    vars["TEVRA_UPDATE_URL"] = manifest_.url() + "/lumivane/cli-latest.json";
    return vars;
  }

  TempDir home_;
  // Answers every request with 200 and this build's own version, which set-up reports as up to
  // date.
  FakeServer manifest_{[](const SeenRequest&) {
    return CannedReply{200, R"({"version":")" + std::string(current_version) +
                                R"(","url":"https://example.test/lumivane.exe"})"};
  }};
};

TEST_F(Setup, AsksOnceStoresRegistersAndReports) {
  // Both keys are typed with spaces and a tab around them; the store checks below expect them
  // trimmed.
  const ProcessResult first = run_lumivane({}, env(), "  key-one \n\tsecret-two  \n");
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, "");
  const std::string exe = LUMIVANE_EXE;
  const std::string home = home_.path();
  // The prompts carry no newline because the answers come from a pipe and are never echoed, so
  // both prompts and the saved notice run together on one line.
  EXPECT_EQ(first.out,
            k_rule_eq + "\n Lumivane — 설정 (콘솔)\n" + k_rule_eq +
                "\n[키] 최초 1회 입력이 필요합니다. (값은 OS 보안저장소에만 저장, 외부 전송 없음)\n"
                "  App Key       :   App Secret Key: [키] 저장 완료.\n"
                "[등록] Claude Desktop ← " +
                home +
                "/.config/Claude/claude_desktop_config.json\n"
                "[등록] Gemini CLI ← " +
                home + "/.gemini/settings.json\n" + summary("Claude Desktop, Gemini CLI", exe) +
                "[버전] 최신입니다 (" + k_version + ").\n");
  EXPECT_EQ(stored("appkey"), "key-one");
  EXPECT_EQ(stored("appsecretkey"), "secret-two");
  EXPECT_EQ(log_of(home), "=== setup 시작 ===\nsetup 완료\n");
  // The tevra entry as it must appear in both host files: four-space nesting inside mcpServers,
  // with args written before command.
  const std::string entry =
      "\"tevra\": {\n      \"args\": [\n        \"--stdio\"\n      ],\n"
      "      \"command\": \"" +
      exe + "\"\n    }";
  EXPECT_NE(read_file(home + "/.config/Claude/claude_desktop_config.json").find(entry),
            std::string::npos);
  EXPECT_NE(read_file(home + "/.gemini/settings.json").find(entry), std::string::npos);

  // Stored keys: no question the second time, and the keys are never shown.
  const ProcessResult second = run_lumivane({}, env(), "");
  // With no input, the second run reads the keys the first run stored, so the key section is gone
  // and only registration, summary and version follow.
  EXPECT_EQ(second.out,
            k_rule_eq + "\n Lumivane — 설정 (콘솔)\n" + k_rule_eq + "\n[등록] Claude Desktop ← " +
                home + "/.config/Claude/claude_desktop_config.json\n[등록] Gemini CLI ← " + home +
                "/.gemini/settings.json\n" + summary("Claude Desktop, Gemini CLI", exe) +
                "[버전] 최신입니다 (" + k_version + ").\n");
  // Neither key value may appear in any output or in the log.
  for (const std::string& text : {first.out, first.err, second.out, log_of(home)}) {
    EXPECT_EQ(text.find("key-one"), std::string::npos);
    EXPECT_EQ(text.find("secret-two"), std::string::npos);
  }
}

TEST_F(Setup, OnlyTheAppKeyStoredAsksForBoth) {
  std::string error;
  // Only the app key is stored, so set-up treats the pair as missing, asks for both, and
  // overwrites the old app key.
  ASSERT_TRUE(platform::write_secret("Lumivane", "appkey", "old", error));
  const ProcessResult result = run_lumivane({}, env(), "new-key\nnew-secret\n");
  EXPECT_NE(result.out.find("[키] 저장 완료."), std::string::npos);
  EXPECT_EQ(stored("appkey"), "new-key");
  EXPECT_EQ(stored("appsecretkey"), "new-secret");
}

// A stored value that is not valid UTF-8, or that holds an invisible character, is no key: set-up
// asks for both again and replaces it.
TEST_F(Setup, AStoredValueThatIsNoKeyIsAskedForAgain) {
  using namespace std::string_literals;
  for (const auto& value : {"old\xFFkey"s, "old\xE2\x80\x8Bkey"s}) {
    SCOPED_TRACE(value);
    // Each value starts from a store that holds exactly the two entries written next, whatever the
    // previous iteration stored.
    clear_stored_keys();
    std::string error;
    ASSERT_TRUE(platform::write_secret("Lumivane", "appkey", value, error));
    ASSERT_TRUE(platform::write_secret("Lumivane", "appsecretkey", "old-secret", error));
    const ProcessResult result = run_lumivane({}, env(), "new-key\nnew-secret\n");
    EXPECT_EQ(result.exit_code, 0);
    // Only the key section is matched here, so changes to the registration or summary text do not
    // affect this test.
    EXPECT_NE(result.out.find("[키] 최초 1회 입력이 필요합니다. (값은 OS 보안저장소에만 저장, 외부 "
                              "전송 없음)\n  App Key       :   App Secret Key: [키] 저장 완료.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(stored("appkey"), "new-key");
    EXPECT_EQ(stored("appsecretkey"), "new-secret");
  }
}

// An empty key, or one with a control character in it, is not a key.
TEST_F(Setup, EmptyKeysEndSetupThroughTheFatalReport) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL bytes inside each string. The last literal is split
  // because a hex escape goes on through any following hex digit, and 'c' is one.
  for (const auto& input :
       {"\n  secret\n"s, "key\0\nsecret\n"s, "key\nse\0cret\n"s, "k\x1b[0mey\nsecret\n"s,
        "key\nse\xc2\x9f"
        "cret\n"s}) {
    SCOPED_TRACE(input);
    // A fresh home for each input keeps the log and the host files of one case out of the next.
    TempDir home;
    auto vars = isolated_env(home.path());
    vars["TEVRA_UPDATE_URL"] = env().at("TEVRA_UPDATE_URL");
    const ProcessResult result = run_lumivane({}, vars, input);
    // A fatal report still exits with 0. Output stops right after the prompts, standard error
    // gives the message and the log path, and nothing reaches the store.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(
        result.out,
        k_rule_eq + "\n Lumivane — 설정 (콘솔)\n" + k_rule_eq +
            "\n[키] 최초 1회 입력이 필요합니다. (값은 OS 보안저장소에만 저장, 외부 전송 없음)\n"
            "  App Key       :   App Secret Key: ");
    EXPECT_EQ(result.err, "\n[오류] App Key와 App Secret Key를 모두 입력해야 합니다.\n로그: " +
                              state_dir(home.path()) + "/cli.log\n");
    EXPECT_EQ(log_of(home.path()),
              "=== setup 시작 ===\nERROR: App Key와 App Secret Key를 모두 입력해야 합니다.\n");
    // The store's own lookup error shows that neither key was written.
    EXPECT_EQ(stored("appkey"), "<No matching entry found in secure storage>");
    EXPECT_EQ(stored("appsecretkey"), "<No matching entry found in secure storage>");
  }
}

TEST_F(Setup, SaveFailuresWarnAndTheRunGoesOn) {
  // Over the store's limit of 2560 bytes as UTF-16.
  const std::string long_secret(1281, 's');
  // A secret of 1281 'clear' characters is too long for the store, so saving fails.
  const ProcessResult result = run_lumivane({}, env(), "key\n" + long_secret + "\n");
  // The store's error is passed through in the warning, and the run continues with the keys held
  // in memory, so set-up still completes.
  EXPECT_EQ(
      result.err,
      "[키] 저장 경고: 시크릿 저장소 오류: Attribute 'password' is longer than platform limit "
      "of 2560 chars (이번 실행은 메모리로 진행)\n");
  EXPECT_NE(result.out.find("✅ 설정 완료!"), std::string::npos);
  // The rejected secret is not echoed back in the warning or anywhere else in the output.
  EXPECT_EQ(result.out.find(long_secret), std::string::npos);

  // Without any credential store the run goes on as well.
  auto vars = env();
  // Without the bus address the child cannot reach the credential store. Only the prefix is
  // compared, since the rest is the platform's message.
  vars.erase("DBUS_SESSION_BUS_ADDRESS");
  const ProcessResult no_store = run_lumivane({}, vars, "key\nsecret\n");
  EXPECT_TRUE(no_store.err.starts_with(
      "[키] 저장 경고: 시크릿 저장소 오류: Couldn't access platform secure storage: "))
      << no_store.err;
  EXPECT_NE(no_store.out.find("✅ 설정 완료!"), std::string::npos);
}

TEST_F(Setup, HostsWithoutKnownFoldersAreLeftOutAndUnreadableFilesKept) {
  store_test_keys();
  // A comment makes the Gemini file unreadable as a JSON object. Set-up skips Gemini, keeps the
  // file byte for byte, and registers only Claude Desktop.
  write_file(home_.path() + "/.gemini/settings.json", "{ // comment\n}");
  auto vars = env();
  const ProcessResult result = run_lumivane({}, vars, "");
  EXPECT_NE(
      result.out.find("[등록] Gemini 건너뜀: 기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 "
                      "둡니다("),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("✅ 설정 완료! 자동 등록(stdio): Claude Desktop\n"), std::string::npos);
  EXPECT_EQ(read_file(home_.path() + "/.gemini/settings.json"), "{ // comment\n}");

  // No home at all: neither known folder exists, so no host is tried.
  vars.erase("HOME");
  const ProcessResult homeless = run_lumivane({}, vars, "");
  EXPECT_EQ(homeless.out.find("[등록]"), std::string::npos) << homeless.out;
  // With no host registered the summary's list is empty, so the line ends right after the colon.
  EXPECT_NE(homeless.out.find("✅ 설정 완료! 자동 등록(stdio): \n"), std::string::npos);
}

// Paths that cannot be read as a file give the host's skip line; the other host, the summary and
// the update check still come.
TEST_F(Setup, ConfigPathsThatAreNoReadableFileAreSkipped) {
  // Each case records its own __LINE__, so SCOPED_TRACE names the failing case.
  struct Case {
    int line;
    std::string kind;  // what stands at Claude Desktop's file
    std::string skip;
  };
  const Case cases[] = {
      {__LINE__, "dir", "[등록] Claude 건너뜀: Is a directory (os error 21)"},
      {__LINE__, "link to dir", "[등록] Claude 건너뜀: Is a directory (os error 21)"},
      {__LINE__, "fifo",
       "[등록] Claude 건너뜀: 기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(일반 파일이 "
       "아님)"},
      {__LINE__, "link to fifo",
       "[등록] Claude 건너뜀: 기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(일반 파일이 "
       "아님)"},
      {__LINE__, "link loop",
       "[등록] Claude 건너뜀: Too many levels of symbolic links (os error 40)"},
  };
  // Stored once, before the loop, because the store does not depend on the home.
  store_test_keys();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    const std::string file = home.path() + "/.config/Claude/claude_desktop_config.json";
    std::filesystem::create_directories(home.path() + "/.config/Claude");
    // A directory stands where the Claude file should be; the "link to" kinds place the same
    // obstacle behind a symlink.
    if (c.kind == "dir") std::filesystem::create_directory(file);
    if (c.kind == "fifo") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    }
    if (c.kind.starts_with("link to ")) {
      const std::string target = home.path() + "/target";
      if (c.kind == "link to dir") std::filesystem::create_directory(target);
      if (c.kind == "link to fifo") {
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
      }
      std::filesystem::create_symlink(target, file);
    }
    // A link that points at itself cannot be resolved, which gives the too-many-levels error.
    if (c.kind == "link loop") std::filesystem::create_symlink(file, file);
    auto vars = isolated_env(home.path());
    vars["TEVRA_UPDATE_URL"] = manifest_.url() + "/lumivane/cli-latest.json";
    // No input is given; the keys come from the store.
    const ProcessResult result = run_lumivane({}, vars);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // The Claude skip line takes the place of Claude's registration line. Gemini still registers,
    // the summary lists only Gemini, standard error stays empty, and the log still records
    // completion.
    EXPECT_EQ(result.out, k_rule_eq + "\n Lumivane — 설정 (콘솔)\n" + k_rule_eq + "\n" + c.skip +
                              "\n[등록] Gemini CLI ← " + home.path() + "/.gemini/settings.json\n" +
                              summary("Gemini CLI", LUMIVANE_EXE) + "[버전] 최신입니다 (" +
                              k_version + ").\n");
    EXPECT_EQ(log_of(home.path()), "=== setup 시작 ===\nsetup 완료\n");
  }
}

// A configuration file kept as a link (into a dotfiles folder) stays a link; the file it points
// to gets the entry, replaced in its own folder.
TEST_F(Setup, LinkedConfigFilesAreWrittenThroughTheirLinks) {
  struct Case {
    int line;
    std::string link;    // relative to the .gemini folder
    std::string target;  // relative to the home
  };
  // Three cases: a direct link, a link to a link, and a dangling link whose target set-up must
  // create.
  const Case cases[] = {
      {__LINE__, "../dotfiles/gemini.json", "dotfiles/gemini.json"},
      {__LINE__, "../dotfiles/hop", "dotfiles/nested/gemini.json"},   // a link to a link
      {__LINE__, "../dotfiles/absent.json", "dotfiles/absent.json"},  // dangling: created
  };
  store_test_keys();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    namespace fs = std::filesystem;
    const std::string link = home.path() + "/.gemini/settings.json";
    fs::create_directories(home.path() + "/.gemini");
    fs::create_directories(home.path() + "/dotfiles/nested");
    // Existing targets start with {"theme":"dark"}; the absent target is not written, so that link
    // dangles.
    if (c.target != "dotfiles/absent.json") {
      write_file(home.path() + "/" + c.target, "{\"theme\": \"dark\"}");
    }
    // The link text is relative to the dotfiles folder, so hop resolves to
    // dotfiles/nested/gemini.json.
    if (c.link == "../dotfiles/hop")
      fs::create_symlink("nested/gemini.json", home.path() + "/dotfiles/hop");
    fs::create_symlink(c.link, link);
    auto vars = isolated_env(home.path());
    vars["TEVRA_UPDATE_URL"] = manifest_.url() + "/lumivane/cli-latest.json";
    const ProcessResult result = run_lumivane({}, vars);
    // The registration line names the link path, not the file it resolves to.
    EXPECT_NE(result.out.find("[등록] Gemini CLI ← " + link + "\n"), std::string::npos)
        << result.out;
    // The link itself is untouched: it is still a symlink with the same relative text.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.link);
    // The existing object keeps its key and gains mcpServers, which is written first; a created
    // target holds only mcpServers.
    const std::string theme = c.target == "dotfiles/absent.json" ? "" : ",\n  \"theme\": \"dark\"";
    EXPECT_EQ(read_file(home.path() + "/" + c.target),
              "{\n  \"mcpServers\": {\n    \"tevra\": {\n      \"args\": [\n        \"--stdio\"\n  "
              "    ],\n"
              "      \"command\": \"" +
                  std::string(LUMIVANE_EXE) + "\"\n    }\n  }" + theme + "\n}");
    // The .gemini folder holds only the link, so nothing was written beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(home.path() + "/.gemini"), fs::directory_iterator()),
        1);
  }
}

// A host file that its owner made read-only, or that holds a number which would come back
// rounded, is left as it is with the skip line; one with a second name (a hard link in a dotfiles
// folder) is written in place, so that both names show the entry.
TEST_F(Setup, HostFilesAreNeverForcedRoundedOrUnlinked) {
  struct Case {
    int line;
    std::string kind;
    std::string content;
    std::string line_out;  // the Claude line; the file is kept unless it is the success line
  };
  // Marks the success case; every other case expects the file left as it was.
  const std::string registered_line = "[등록] Claude Desktop ← ";
  // The 30-digit integer is beyond 64 bits, and 1.00000000000000000001 has more digits than a
  // double keeps. 18446744073709551615, which is 2^64 - 1, still fits and must come back exactly.
  const Case cases[] = {
      {__LINE__, "read-only", R"({"theme":"dark"})",
       "[등록] Claude 건너뜀: Permission denied (os error 13)"},
      {__LINE__, "number", R"({"windowId":123456789012345678901234567890})",
       "[등록] Claude 건너뜀: 기존 설정 파일에 정확히 다시 쓸 수 없는 숫자가 있어 그대로 "
       "둡니다(123456789012345678901234567890)"},
      {__LINE__, "number", R"({"zoom":1.00000000000000000001})",
       "[등록] Claude 건너뜀: 기존 설정 파일에 정확히 다시 쓸 수 없는 숫자가 있어 그대로 "
       "둡니다(1.00000000000000000001)"},
      {__LINE__, "hard link", R"({"theme":"dark","windowId":18446744073709551615})",
       registered_line},
  };
  store_test_keys();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    namespace fs = std::filesystem;
    TempDir home;
    const std::string file = home.path() + "/.config/Claude/claude_desktop_config.json";
    const std::string other_name = home.path() + "/dotfiles/claude.json";
    write_file(file, c.content);
    // Mode 0444 makes the file read-only for everyone; the check after the run shows set-up did
    // not change the mode to write it.
    if (c.kind == "read-only") fs::permissions(file, fs::perms(0444));
    if (c.kind == "hard link") {
      fs::create_directories(home.path() + "/dotfiles");
      // Gives the same file a second name, so a write that replaced the file would leave the two
      // names apart.
      fs::create_hard_link(file, other_name);
    }
    auto vars = isolated_env(home.path());
    vars["TEVRA_UPDATE_URL"] = manifest_.url() + "/lumivane/cli-latest.json";
    const ProcessResult result = run_lumivane({}, vars);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    if (c.line_out != registered_line) {
      EXPECT_EQ(result.out, k_rule_eq + "\n Lumivane — 설정 (콘솔)\n" + k_rule_eq + "\n" +
                                c.line_out + "\n[등록] Gemini CLI ← " + home.path() +
                                "/.gemini/settings.json\n" + summary("Gemini CLI", LUMIVANE_EXE) +
                                "[버전] 최신입니다 (" + k_version + ").\n");
      EXPECT_EQ(read_file(file), c.content);
    } else {
      EXPECT_NE(result.out.find(registered_line + file + "\n"), std::string::npos) << result.out;
      const std::string written = read_file(file);
      // Both names show the same new text and the link count is still 2, which is only possible
      // when the file was written in place.
      EXPECT_EQ(read_file(other_name), written);
      EXPECT_EQ(fs::hard_link_count(file), 2u);
      EXPECT_NE(written.find("\"windowId\": 18446744073709551615"), std::string::npos) << written;
      EXPECT_NE(written.find("\"command\": \"" + std::string(LUMIVANE_EXE) + "\""),
                std::string::npos)
          << written;
    }
    if (c.kind == "read-only") {
      EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));
    }
    // Only the config file is in the Claude folder afterwards, so no temporary or backup file was
    // left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() + "/.config/Claude"),
                            fs::directory_iterator()),
              1);
  }
}

// Set-up run again, also through a mistyped switch, points the entry at the executable and
// keeps what the user added to it: the trading switch, the order caps, the sandbox address.
TEST_F(Setup, RunningAgainKeepsTheUsersSettingsInTheEntry) {
  store_test_keys();
  // A compact entry with an old command and user settings in env.
  const std::string before =
      R"({"mcpServers":{"tevra":{"command":"/old/place/lumivane","args":["--stdio"],)"
      R"("env":{"TEVRA_ENABLE_TRADING":"1","TEVRA_MAX_ORDER_QTY":"10",)"
      R"("TEVRA_MAX_ORDER_AMOUNT":"1000000","TEVRA_API_BASE_URL":"http://127.0.0.1:41234"}}}})";
  // The expected result: pretty-printed, with command set to this executable, args kept, and the
  // env values kept with their keys in sorted order.
  const std::string after =
      "{\n  \"mcpServers\": {\n    \"tevra\": {\n      \"args\": [\n        \"--stdio\"\n      ],\n"
      "      \"command\": \"" +
      std::string(LUMIVANE_EXE) +
      "\",\n      \"env\": {\n"
      "        \"TEVRA_API_BASE_URL\": \"http://127.0.0.1:41234\",\n"
      "        \"TEVRA_ENABLE_TRADING\": \"1\",\n"
      "        \"TEVRA_MAX_ORDER_AMOUNT\": \"1000000\",\n"
      "        \"TEVRA_MAX_ORDER_QTY\": \"10\"\n      }\n    }\n  }\n}";
  // Runs once with no switch and once with --reset-key, each time in a fresh home where both host
  // files start as `before`.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--reset-key"}}) {
    SCOPED_TRACE(args.empty() ? "no switch" : args[0]);
    TempDir home;
    const std::string claude = home.path() + "/.config/Claude/claude_desktop_config.json";
    const std::string gemini = home.path() + "/.gemini/settings.json";
    write_file(claude, before);
    write_file(gemini, before);
    auto vars = isolated_env(home.path());
    vars["TEVRA_UPDATE_URL"] = manifest_.url() + "/lumivane/cli-latest.json";
    const ProcessResult result = run_lumivane(args, vars);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("✅ 설정 완료! 자동 등록(stdio): Claude Desktop, Gemini CLI\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(read_file(claude), after);
    EXPECT_EQ(read_file(gemini), after);
  }
}

// The text followed by blanks up to `size` bytes.
std::string padded(std::string text, size_t size) {
  // Pads with spaces, which the manifest parser accepts as trailing whitespace, so the body is
  // exactly `size` bytes.
  text.resize(size, ' ');
  return text;
}

// For each case, --update alone fetches the manifest and prints a notice, the up-to-date line, or
// nothing. The run always exits with 0 and leaves standard error empty.
TEST(Update, ReportsNewerVersionsAndStaysSilentOnFailures) {
  struct Case {
    int line;
    int status;
    std::string body;
    std::string out;
  };
  const std::string notice = "\n🆕 새 버전 v";
  // A 404 with a readable body still gives the notice, so the status is not checked; its missing
  // url leaves an empty line. Versions that are equal, older or unreadable ("abc") count as up to
  // date. An empty or non-string version, no version, and non-JSON or non-object bodies print
  // nothing.
  const Case cases[] = {
      {__LINE__, 200, R"({"version":"0.5.0","url":"https://example.test/x.exe"})",
       notice + "0.5.0 가 있습니다 (현재 " + k_version +
           ").\n\n아래에서 새 exe를 받아 교체하세요:\n"
           "https://example.test/x.exe\n"},
      {__LINE__, 200, R"({"version":"v0.4.1","url":"u"})",
       notice + "v0.4.1 가 있습니다 (현재 " + k_version +
           ").\n\n아래에서 새 exe를 받아 교체하세요:\nu\n"},
      {__LINE__, 404, R"({"version":"0.5.0"})",
       notice + "0.5.0 가 있습니다 (현재 " + k_version +
           ").\n\n아래에서 새 exe를 받아 교체하세요:\n\n"},
      {__LINE__, 200, R"({"version":")" + std::string(current_version) + R"("})",
       "[버전] 최신입니다 (" + k_version + ").\n"},
      {__LINE__, 200, R"({"version":"0.3.9","url":"u"})",
       "[버전] 최신입니다 (" + k_version + ").\n"},
      {__LINE__, 200, R"({"version":"abc"})", "[버전] 최신입니다 (" + k_version + ").\n"},
      {__LINE__, 200, R"({"version":""})", ""},
      {__LINE__, 200, R"({"version":5})", ""},
      {__LINE__, 200, R"({"url":"u"})", ""},
      {__LINE__, 404, "<html>not found</html>", ""},
      {__LINE__, 200, "[]", ""},
      // Bodies that cannot be read as the manifest's text end the check as silently.
      {__LINE__, 200,
       "\xEF\xBB\xBF"
       R"({"version":"0.5.0","url":"u"})",
       ""},
      {__LINE__, 200, R"({"version":"0.5.0","url":"u\xFF"})", ""},
      {__LINE__, 200, padded(R"({"version":"0.5.0","url":"u"})", 64 * 1024),
       notice + "0.5.0 가 있습니다 (현재 " + k_version +
           ").\n\n아래에서 새 exe를 받아 교체하세요:\nu\n"},
      {__LINE__, 200, padded(R"({"version":"0.5.0","url":"u"})", 64 * 1024 + 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case gets its own server, so the request count checked below belongs to this run alone.
    FakeServer server([&](const SeenRequest&) { return CannedReply{c.status, c.body}; });
    TempDir home;
    auto vars = isolated_env(home.path());
    vars["TEVRA_UPDATE_URL"] = server.url() + "/lumivane/cli-latest.json";
    const ProcessResult result = run_lumivane({"--update"}, vars);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    // Exactly one GET to the manifest path, even in the failing cases, so a failure is never
    // retried.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/lumivane/cli-latest.json");
  }
}

}  // namespace
}  // namespace tevra::test
