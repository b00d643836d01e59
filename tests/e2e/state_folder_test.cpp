// Where the log and the order journal may be kept: only in a folder of the user's own, never
// in one shared with other users, and never through a file planted there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/sandbox.h"
#include "e2e/session.h"

namespace tevra::test {
namespace {

namespace fs = std::filesystem;

const std::string k_place_args =
    R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"price":70000})";
const std::string k_dry_run_args =
    R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"price":70000,"dry_run":true})";
const std::string k_ping = R"({"jsonrpc":"2.0","id":9,"method":"ping"})"
                           "\n";

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

class StateFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_test_keys(); }

  // A real order, a dry run and a ping, trading on, against the sandbox.
  ProcessResult orders(std::map<std::string, std::string> vars) {
    vars["TEVRA_API_BASE_URL"] = sandbox_.url();
    vars["TEVRA_ENABLE_TRADING"] = "1";
    return run_stdio_session(vars, tool_call_line(1, "place_order", k_place_args) +
                                       tool_call_line(2, "place_order", k_dry_run_args) + k_ping);
  }

  Sandbox sandbox_;
};

// Without HOME and XDG_STATE_HOME there is no folder of the user's own: nothing is written,
// the temporary folder included, no real order leaves, and the rest works.
TEST_F(StateFolder, WithoutHomeNothingIsWrittenAndNoRealOrderLeaves) {
  TempDir tmp;
  std::map<std::string, std::string> vars{{"TMPDIR", tmp.path()}, {"LANG", "C.UTF-8"}};
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    vars["DBUS_SESSION_BUS_ADDRESS"] = bus;
  }
  const ProcessResult result = orders(vars);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const auto texts = answer_texts(result.out);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0],
            "ERR 오류: 주문 기록 실패: 주문 기록을 남길 수 없어 주문을 보내지 않았습니다: 로그와 "
            "주문 기록을 둘 본인 전용 폴더가 없습니다(HOME도 XDG_STATE_HOME도 설정되어 있지 "
            "않습니다). HOME 또는 XDG_STATE_HOME을 설정한 뒤 다시 실행하세요.");
  EXPECT_TRUE(texts[1].starts_with(R"({"dry_run":true,)")) << texts[1];
  EXPECT_EQ(texts[2], R"({"jsonrpc":"2.0","id":9,"result":{}})");
  EXPECT_EQ(sandbox_.count(brokerage_path::cash_order), 0);
  EXPECT_EQ(sandbox_.count(brokerage_path::token), 0);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A state folder that another user owns or could swap is not used: nothing is logged there and
// the real order is refused with the reason. One of the user's own that others could write is
// set back to the owner's alone, and used.
TEST_F(StateFolder, OnlyAStateFolderOfTheUsersOwnIsUsed) {
  struct Case {
    int line;
    std::string kind;  // "open" (0777), "link" (to a private folder), "foreign" (another owner)
  };
  const Case cases[] = {{__LINE__, "open"}, {__LINE__, "link"}, {__LINE__, "foreign"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    if (c.kind == "foreign" && ::geteuid() != 0) {
      GTEST_SKIP() << "giving a folder to another user needs root";
    }
    TempDir home;
    const std::string state = home.path() + "/state";
    const std::string folder = state + "/Lumivane";
    fs::create_directories(state);
    if (c.kind == "link") {
      fs::create_directories(home.path() + "/elsewhere");
      fs::create_directory_symlink(home.path() + "/elsewhere", folder);
    } else {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), c.kind == "open" ? 0777 : 0700), 0);
      if (c.kind == "foreign") {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
      }
    }
    auto vars = isolated_env(home.path());
    vars["XDG_STATE_HOME"] = state;
    const int orders_before = sandbox_.count(brokerage_path::cash_order);
    const ProcessResult result = orders(vars);
    EXPECT_EQ(result.exit_code, 0);
    const auto texts = answer_texts(result.out);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[1].starts_with(R"({"dry_run":true,)")) << texts[1];
    if (c.kind == "open") {
      EXPECT_FALSE(texts[0].starts_with("ERR")) << texts[0];
      EXPECT_EQ(sandbox_.count(brokerage_path::cash_order), orders_before + 1);
      EXPECT_EQ(mode_of(folder), 0700u);
      EXPECT_EQ(mode_of(folder + "/orders.jsonl"), 0600u);
      continue;
    }
    EXPECT_EQ(texts[0], "ERR 오류: 주문 기록 실패: 주문 기록(" + folder +
                            "/orders.jsonl)을 남길 수 없어 주문을 보내지 않았습니다: 폴더가 "
                            "본인만 쓸 수 있는 폴더가 아닙니다(다른 사용자의 것이거나, 그룹이나 "
                            "다른 사용자가 쓸 수 있거나, 링크입니다). 폴더를 본인 소유로 하고 "
                            "권한을 700으로 바꾸거나, HOME 또는 XDG_STATE_HOME을 본인만 쓰는 "
                            "폴더로 설정하세요");
    EXPECT_EQ(sandbox_.count(brokerage_path::cash_order), orders_before);
    EXPECT_TRUE(fs::is_empty(c.kind == "link" ? home.path() + "/elsewhere" : folder));
  }
}

// What another user may have left as cli.log is never written through: a link to a file of
// theirs, or a second name of one. A log of the user's own with another mode is set back to
// 0600.
TEST_F(StateFolder, APlantedLogIsNotFollowedAndTheLogIsTheOwnersAlone) {
  struct Case {
    int line;
    std::string planted;  // "symlink", "hardlink", "dangling", "0644"
  };
  const Case cases[] = {
      {__LINE__, "symlink"}, {__LINE__, "hardlink"}, {__LINE__, "dangling"}, {__LINE__, "0644"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    TempDir home;
    const std::string folder = state_dir(home.path());
    const std::string log = folder + "/cli.log";
    const std::string victim = home.path() + "/victim";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    write_file(victim, "not yours\n");
    if (c.planted == "symlink") fs::create_symlink(victim, log);
    if (c.planted == "hardlink") fs::create_hard_link(victim, log);
    if (c.planted == "dangling") fs::create_symlink(home.path() + "/new-file", log);
    if (c.planted == "0644") {
      write_file(log, "earlier\n");
      ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    }
    const ProcessResult result = run_lumivane({"--stdio"}, isolated_env(home.path()), k_ping);
    EXPECT_EQ(result.out, R"({"jsonrpc":"2.0","id":9,"result":{}})"
                          "\n");
    EXPECT_EQ(read_file(victim), "not yours\n");
    EXPECT_FALSE(fs::exists(home.path() + "/new-file"));
    if (c.planted == "0644") {
      EXPECT_EQ(read_file(log), "earlier\n" + stdio_log_start + stdio_log_end);
      EXPECT_EQ(mode_of(log), 0600u);
    }
  }
}

// A log created afresh is the owner's alone, in a folder created for the owner alone.
TEST_F(StateFolder, ANewLogAndItsFolderAreTheOwnersAlone) {
  TempDir home;
  const ProcessResult result = run_lumivane({"--stdio"}, isolated_env(home.path()), k_ping);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(log_of(home.path()), stdio_log_start + stdio_log_end);
  EXPECT_EQ(mode_of(state_dir(home.path())), 0700u);
  EXPECT_EQ(mode_of(state_dir(home.path()) + "/cli.log"), 0600u);
}

}  // namespace
}  // namespace tevra::test
