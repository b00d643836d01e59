// --reset-keys and --uninstall, run as a user would, against a private Secret Service and a
// temporary home.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "e2e/session.h"
#include "platform/platform.h"
#include "platform/session_bus.h"

namespace tevra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs the lumivane executable in its --reset-keys and --uninstall modes as a child process with
// an isolated environment, then checks its exact console output, exit status, log, config files
// and the keys left in the Secret Service. Keys are planted two ways: platform::write_secret
// stores the pair the program itself reads, and secret-tool adds items as another tool would, so
// counts cover both. Stored keys outlive a test's home folder, so SetUp clears them and looping
// tests store the old pair again in each case. OtherUser and ListeningSocket build a foreign bus
// socket, and the pseudo-terminal tests cover prompts, echo and signals.
const std::string k_rule_eq(44, '=');
const std::string k_rule_dash(44, '-');
// The two prompts run together because the input arrives through a pipe and is never echoed, so
// stdout holds only prompt text; every reset-keys run that reaches the prompts expects exactly
// this prefix.
const std::string k_reset_intro =
    "[키] 새 App Key와 App Secret Key를 입력하세요. (값은 OS 보안저장소에만 저장, 외부 전송 "
    "없음)\n  App Key       :   App Secret Key: ";

// Copies the test's DBUS_SESSION_BUS_ADDRESS, when set, so secret-tool reaches the same bus as the
// program under test; `input` becomes secret-tool's stdin, where `store` reads the secret.
ProcessOptions secret_tool_options(std::vector<std::string> args, std::string input = "") {
  ProcessOptions options;
  options.args = std::move(args);
  options.input = std::move(input);
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  return options;
}

// Stores an item the way other tools do; `extra` makes it a separate item beside any other.
void store_with_secret_tool(const std::string& user, const std::string& value,
                            const std::string& extra = "") {
  // The service and username attributes match the program's own items: after store_pair plus two
  // of these, item_count("appkey") sees 3.
  std::vector<std::string> args{
      "store", "--label=by secret-tool", "service", "Lumivane", "username", user};
  // secret-tool store replaces an item whose attributes match exactly, so two stores for "appkey"
  // with extra "1" and "2" give two items, but two with no extra would give one.
  if (!extra.empty()) args.insert(args.end(), {"extra", extra});
  ASSERT_EQ(run_process("secret-tool", secret_tool_options(args, value)).exit_code, 0);
}

// How many items the Secret Service holds for the user name, whoever wrote them.
int item_count(const std::string& user) {
  // Each item in secret-tool's listing begins with a header line starting "[/", so counting those
  // headers counts items.
  const std::string listing =
      run_process("secret-tool",
                  secret_tool_options({"search", "--all", "service", "Lumivane", "username", user}))
          .out;
  int count = 0;
  // Counts headers that follow a newline; the first item's header has none before it and is added
  // on the return line. Example: "[/a]\n…\n[/b]\n…" gives one match plus one, so 2; empty output,
  // as from a failed search, gives 0.
  for (size_t at = 0; (at = listing.find("\n[/", at == 0 ? 0 : at + 1)) != std::string::npos;) {
    ++count;
  }
  return count + (listing.starts_with("[/") ? 1 : 0);
}

// The shape of stderr on a fatal error: a blank line, the message after the error tag, then the
// path of the log under the state folder.
std::string fatal_err(const std::string& home, const std::string& text) {
  return "\n[오류] " + text + "\n로그: " + state_dir(home) + "/cli.log\n";
}

class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override { clear_stored_keys(); }

  std::string home() const { return home_.path(); }
  // Both paths lie inside the per-test home, so registrations written here are only those this
  // test makes.
  std::string gemini() const { return home() + "/.gemini/settings.json"; }
  std::string claude() const { return home() + "/.config/Claude/claude_desktop_config.json"; }
  // XDG_CONFIG_HOME points into the home so the program looks for the Claude config at claude(),
  // not in the real user's folder.
  std::map<std::string, std::string> env() const {
    auto vars = isolated_env(home());
    vars["XDG_CONFIG_HOME"] = home() + "/.config";
    return vars;
  }
  // Writes the pair through the same platform calls the program uses, as the state that reset or
  // uninstall must replace or remove.
  void store_pair(const std::string& key, const std::string& secret) {
    std::string error;
    ASSERT_TRUE(platform::write_secret("Lumivane", "appkey", key, error)) << error;
    ASSERT_TRUE(platform::write_secret("Lumivane", "appsecretkey", secret, error)) << error;
  }

  TempDir home_;
};

TEST_F(Maintenance, ResetKeysReplacesEveryStoredItemAndDoesNothingElse) {
  store_pair("old-key", "old-secret");
  // Items written by another tool, two of them for the App Key.
  store_with_secret_tool("appkey", "tool-key-1", "1");
  store_with_secret_tool("appkey", "tool-key-2", "2");
  store_with_secret_tool("appsecretkey", "tool-secret", "1");
  ASSERT_EQ(item_count("appkey"), 3);

  // Leading and trailing spaces and the tab are trimmed: the stored values below are "new-key" and
  // "new-secret".
  const ProcessResult result = run_lumivane({"--reset-keys"}, env(), "  new-key \n\tnew-secret\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, k_reset_intro + "[키] 저장 완료.\n");
  // All three App Key items, the program's and both of secret-tool's, give way to a single new
  // one.
  EXPECT_EQ(item_count("appkey"), 1);
  EXPECT_EQ(item_count("appsecretkey"), 1);
  EXPECT_EQ(stored("appkey"), "new-key");
  EXPECT_EQ(stored("appsecretkey"), "new-secret");
  EXPECT_EQ(log_of(home()), "=== reset-keys 시작 ===\nreset-keys 완료\n");
  // No registration, no update check: nothing in the home but the log.
  EXPECT_FALSE(fs::exists(home() + "/.config"));
  EXPECT_FALSE(fs::exists(home() + "/.gemini"));
}

TEST_F(Maintenance, ResetKeysThatCannotBeStoredChangeNothing) {
  struct Case {
    int line;
    std::string input;
    bool without_store;
    std::string error;
  };
  const std::string not_both = "App Key와 App Secret Key를 모두 입력해야 합니다.";
  const Case cases[] = {
      {__LINE__, "\n  new-secret\n", false, not_both},
      {__LINE__, "new-key\n \n", false, not_both},
      // A control character anywhere in a key: the store could not keep a NUL whole.
      {__LINE__, "new\0key\nnew-secret\n"s, false, not_both},
      {__LINE__, "new-key\nnew-secret\0\n"s, false, not_both},
      {__LINE__, "\0\nnew-secret\n"s, false, not_both},
      {__LINE__, "new\x01key\nnew-secret\n", false, not_both},
      {__LINE__, "new-key\nnew\tsecret\n", false, not_both},
      {__LINE__, "new\x7fkey\nnew-secret\n", false, not_both},
      {__LINE__, "new\xc2\x90key\nnew-secret\n", false, not_both},
      {__LINE__, "new-key\rx\nnew-secret\n", false, not_both},
      // Invisible characters a paste carries along, and bytes that are no UTF-8.
      {__LINE__, "new\xE2\x80\x8Bkey\nnew-secret\n", false, not_both},
      {__LINE__, "\xEF\xBB\xBFnew-key\nnew-secret\n", false, not_both},
      {__LINE__, "new-key\nnew\xE2\x81\xA0secret\n", false, not_both},
      {__LINE__, "new-key\nnew\xE2\x80\xA8secret\n", false, not_both},
      {__LINE__, "new\xFFkey\nnew-secret\n", false, not_both},
      {__LINE__, "new-key\nnew-secret\xC3\n", false, not_both},
      {__LINE__, "new-key\n" + std::string(1281, 's') + "\n", false,
       "시크릿 저장소 오류: Attribute 'password' is longer than platform limit of 2560 chars"},
      {__LINE__, "new-key\nnew-secret\n", true,
       "시크릿 저장소 오류: Couldn't access platform secure storage: Cannot autolaunch D-Bus "
       "without X11 $DISPLAY"},
  };
  // Each case gets a fresh home and the old pair again, so a case that wrongly stored something
  // cannot hide behind an earlier one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    store_pair("old-key", "old-secret");
    auto vars = isolated_env(home.path());
    // Without a bus address the store cannot be reached, which gives the last case's error.
    if (c.without_store) vars.erase("DBUS_SESSION_BUS_ADDRESS");
    const ProcessResult result = run_lumivane({"--reset-keys"}, vars, c.input);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, k_reset_intro);
    EXPECT_EQ(result.err, fatal_err(home.path(), c.error));
    EXPECT_EQ(log_of(home.path()), "=== reset-keys 시작 ===\nERROR: " + c.error + "\n");
    EXPECT_EQ(stored("appkey"), "old-key");
    EXPECT_EQ(stored("appsecretkey"), "old-secret");
    // Whatever went wrong, the typed values never appear on stderr.
    EXPECT_EQ(result.err.find("new-"), std::string::npos);
  }
}

// A second user of the machine for one test, removed with it; creating one takes root and useradd.
class OtherUser {
 public:
  // The name carries the test's process id so parallel runs on one machine do not collide; the
  // user is a system user with no home and no login shell.
  OtherUser() : name_("lvtest" + std::to_string(::getpid())) {
    if (::geteuid() != 0) {
      why_not_ = "creating a second user takes root";
      return;
    }
    ProcessOptions options;
    options.args = {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_};
    const ProcessResult added = run_process("/usr/sbin/useradd", options);
    // getpwnam is only asked after useradd succeeded, to learn the new uid.
    const passwd* entry = added.exit_code == 0 ? ::getpwnam(name_.c_str()) : nullptr;
    if (entry == nullptr) {
      why_not_ = "useradd failed: " + added.err;
      return;
    }
    created_ = true;
    uid_ = entry->pw_uid;
  }
  // Only a user this object created is deleted, so a skipped test never removes an existing
  // account.
  ~OtherUser() {
    if (!created_) return;
    ProcessOptions options;
    options.args = {name_};
    run_process("/usr/sbin/userdel", options);
  }
  // Copying is deleted so that userdel runs once, from the single owner.
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  bool created() const { return created_; }
  const std::string& why_not() const { return why_not_; }
  uid_t uid() const { return uid_; }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  std::string why_not_;
};

// A listening socket at `path`: whether anyone connected to it.
class ListeningSocket {
 public:
  // The socket is non-blocking so connected_to can poll the backlog and return at once instead of
  // waiting for a client.
  explicit ListeningSocket(const std::string& path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and a copy of at most sizeof sun_path - 1 bytes keep the path terminated;
    // a longer path is cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // Short-circuit: bind and listen are only tried once the socket exists, and any failure leaves
    // listening_ false.
    listening_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 8) == 0;
  }
  ~ListeningSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  bool listening() const { return listening_; }
  // A connection the program made earlier waits in the backlog until this call, so one accept4
  // after the run tells whether it ever connected; the accepted end is closed at once.
  bool connected_to() const {
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }

 private:
  int fd_;
  bool listening_ = false;
};

// Another user's bus in a runtime folder that anyone may write, as a host's environment may name
// it: --reset-keys finds no session bus, never connects to it, and keeps nothing.
TEST_F(Maintenance, ABusInAFolderAnyoneMayWriteIsNoSessionBus) {
  OtherUser other;
  // Handing files to another user needs root, so without one the test is skipped with the reason.
  if (!other.created()) GTEST_SKIP() << other.why_not();
  const std::string own_place = "/run/user/" + std::to_string(::getuid()) + "/bus";
  // If this user's own bus sits at the usual place, the program could find a real bus there and
  // the expected no-bus failure would not hold.
  if (platform::owned_bus_socket(own_place, ::getuid())) {
    GTEST_SKIP() << "this user's own bus is at " << own_place;
  }
  struct Case {
    int line;
    mode_t folder_mode;
  };
  // Both folder modes let anyone write; the second also sets the sticky bit, which must not make
  // the folder acceptable either.
  const Case cases[] = {{__LINE__, 0777}, {__LINE__, 01777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    TempDir runtime;
    ListeningSocket bus(runtime.path() + "/bus");
    ASSERT_TRUE(bus.listening());
    // lchown changes the socket itself, then the folder, so both belong to the other user; chmod
    // comes last with the case's mode.
    ASSERT_EQ(::lchown((runtime.path() + "/bus").c_str(), other.uid(), -1), 0);
    ASSERT_EQ(::chown(runtime.path().c_str(), other.uid(), -1), 0);
    ASSERT_EQ(::chmod(runtime.path().c_str(), c.folder_mode), 0);
    auto vars = isolated_env(home.path());
    // With no explicit bus address, only a search through XDG_RUNTIME_DIR could reach the planted
    // socket.
    vars.erase("DBUS_SESSION_BUS_ADDRESS");
    vars["XDG_RUNTIME_DIR"] = runtime.path();
    const ProcessResult result = run_lumivane({"--reset-keys"}, vars, "new-key\nnew-secret\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, k_reset_intro);
    EXPECT_EQ(result.err,
              fatal_err(home.path(),
                        "시크릿 저장소 오류: Couldn't access platform secure storage: Cannot "
                        "autolaunch D-Bus without X11 $DISPLAY"));
    // The program must refuse without even connecting, not connect and then fail.
    EXPECT_FALSE(bus.connected_to());
  }
}

// The whole uninstall report: a title between rules, the step lines, the two lines keeping log and
// order history, then the summary and the closing hint between dashed rules.
std::string uninstall_out(const std::string& steps, const std::string& summary,
                          const std::string& state) {
  return k_rule_eq + "\n Lumivane — 제거\n" + k_rule_eq + "\n" + steps +
         "[로그] 그대로 둡니다: " + state + "/cli.log\n[로그] 주문 기록도 그대로 둡니다: " + state +
         "/orders.jsonl\n" + k_rule_dash + "\n" + summary +
         "  • 이 exe와 로그 폴더는 필요 없으면 직접 지우세요: " + state + "\n" + k_rule_dash + "\n";
}

// The counts match a run that removed both registrations and both keys.
const std::string k_removed_summary =
    "✅ 제거 완료: 등록 2곳, 키 2개를 지웠습니다.\n"
    "  • 👉 Claude Desktop / Gemini CLI 를 재시작하면 tevra 도구가 사라집니다.\n";
const std::string k_nothing_summary = "✅ 지울 것이 없습니다: 등록과 저장된 키가 이미 없습니다.\n";

TEST_F(Maintenance, UninstallRemovesOnlyTheEntryAndTheKeysThenFindsNothing) {
  // Gemini: other servers and members, written by hand in another layout.
  write_file(gemini(),
             "{\"theme\": \"다크\", \"mcpServers\": {\"zeta\": {\"command\": \"z\"}, \"tevra\": "
             "{\"command\": \"/old/lumivane\", \"args\": [\"--stdio\"], \"env\": {\"K\": \"V\"}}, "
             "\"alpha\": {\"args\": []}}}");
  // Claude: a link into a dotfiles folder, as set-up would have left it.
  write_file(home() + "/dotfiles/claude.json",
             "{\n  \"mcpServers\": {\n    \"tevra\": {\n      \"args\": [\n        \"--stdio\"\n"
             "      ],\n      \"command\": \"/opt/lumivane\"\n    }\n  }\n}");
  fs::create_directories(fs::path(claude()).parent_path());
  // The relative target climbs from home/.config/Claude back to the home, so the link resolves to
  // dotfiles/claude.json.
  fs::create_symlink("../../dotfiles/claude.json", claude());
  store_pair("k", "s");
  // A tool-written App Key item beside the program's; uninstall must remove it too, as item_count
  // 0 below checks.
  store_with_secret_tool("appkey", "tool-key", "1");
  const std::string state = state_dir(home());
  write_file(state + "/orders.jsonl", "{\"order\":1}\n");

  const ProcessResult first = run_lumivane({"--uninstall"}, env());
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, uninstall_out("[제거] Claude Desktop 등록 삭제 ← " + claude() +
                                         "\n[제거] Gemini CLI 등록 삭제 ← " + gemini() +
                                         "\n[키] App Key 삭제 완료.\n[키] App Secret Key 삭제 "
                                         "완료.\n",
                                     k_removed_summary, state));
  // The file is rewritten with sorted keys and two-space indentation: tevra is gone while alpha,
  // zeta and theme stay.
  const std::string gemini_after =
      "{\n  \"mcpServers\": {\n    \"alpha\": {\n      \"args\": []\n    },\n    \"zeta\": {\n"
      "      \"command\": \"z\"\n    }\n  },\n  \"theme\": \"다크\"\n}";
  const std::string claude_after = "{\n  \"mcpServers\": {}\n}";
  EXPECT_EQ(read_file(gemini()), gemini_after);
  // The link survives and the edit lands in its target.
  EXPECT_TRUE(fs::is_symlink(claude()));
  EXPECT_EQ(read_file(home() + "/dotfiles/claude.json"), claude_after);
  // Written in place through the link: no temporary file left beside either side.
  EXPECT_EQ(std::distance(fs::directory_iterator(home() + "/dotfiles"), fs::directory_iterator()),
            1);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(claude()).parent_path()),
                          fs::directory_iterator()),
            1);
  EXPECT_EQ(item_count("appkey"), 0);
  EXPECT_EQ(item_count("appsecretkey"), 0);
  EXPECT_EQ(read_file(state + "/orders.jsonl"), "{\"order\":1}\n");
  EXPECT_EQ(log_of(home()), "=== uninstall 시작 ===\nuninstall 완료\n");

  // A second run finds nothing to remove, says so for each part, and leaves both files exactly as
  // the first run wrote them.
  const ProcessResult second = run_lumivane({"--uninstall"}, env());
  EXPECT_EQ(second.out,
            uninstall_out("[제거] Claude Desktop: 등록 없음, 파일은 그대로 ← " + claude() +
                              "\n[제거] Gemini CLI: 등록 없음, 파일은 그대로 ← " + gemini() +
                              "\n[키] App Key: 저장된 값 없음.\n[키] App Secret Key: 저장된 값 "
                              "없음.\n",
                          k_nothing_summary, state));
  EXPECT_EQ(read_file(gemini()), gemini_after);
  EXPECT_EQ(read_file(home() + "/dotfiles/claude.json"), claude_after);
}

TEST_F(Maintenance, UninstallLeavesFilesItCannotTakeByteForByte) {
  struct Case {
    int line;
    std::optional<std::string> content;  // nothing: no file; "<fifo>", "<dir>": such a thing
    std::string step;
    int exit_code;  // 1 when the registration could not be taken out
  };
  const std::string kept =
      "[제거] Gemini 건너뜀: 기존 설정 파일을 JSON 객체로 읽을 수 없어 그대로 둡니다(";
  const Case cases[] = {
      {__LINE__, std::nullopt, "[제거] Gemini CLI: 설정 파일 없음 ← ", 0},
      {__LINE__, "{\"mcpServers\": {\"tevra\": 1,}}", kept, 1},
      {__LINE__, "[\"tevra\"]", kept + "최상위가 객체가 아님)\n", 1},
      {__LINE__, "{\"mcpServers\": null}", "[제거] Gemini CLI: 등록 없음, 파일은 그대로 ← ", 0},
      {__LINE__, "{\"tevra\": {}, \"mcpServers\": {\"other\": {}}}",
       "[제거] Gemini CLI: 등록 없음, 파일은 그대로 ← ", 0},
      {__LINE__, "<fifo>", kept + "일반 파일이 아님)\n", 1},
      {__LINE__, "<dir>", "[제거] Gemini 건너뜀: Is a directory (os error 21)\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    const std::string file = home.path() + "/.gemini/settings.json";
    fs::create_directories(home.path() + "/.gemini");
    // "<fifo>" and "<dir>" are markers for special files, not content to write; a nullopt case
    // creates nothing.
    if (c.content == "<fifo>") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else if (c.content == "<dir>") {
      fs::create_directories(file);
    } else if (c.content) {
      write_file(file, *c.content);
    }
    auto vars = isolated_env(home.path());
    vars["XDG_CONFIG_HOME"] = home.path() + "/.config";
    const ProcessResult result = run_lumivane({"--uninstall"}, vars);
    // A FIFO would have held it without the type check (no exit status at all).
    EXPECT_EQ(result.exit_code, c.exit_code);
    // The Claude line is printed first, so the check starts at the Gemini line.
    const size_t at = result.out.find("[제거] Gemini");
    ASSERT_NE(at, std::string::npos) << result.out;
    EXPECT_TRUE(result.out.substr(at).starts_with(c.step)) << result.out.substr(at);
    // Real content, never a marker, must survive byte for byte.
    if (c.content && c.content->front() != '<') {
      EXPECT_EQ(read_file(file), *c.content);
    }
    if (!c.content) {
      EXPECT_FALSE(fs::exists(file));
    }
    // The folder holds only what the case put there, so no temporary file or backup is left beside
    // it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(home.path() + "/.gemini"), fs::directory_iterator()),
        c.content ? 1 : 0);
  }
}

// Whatever could be taken out is, every line as before, and the exit status tells a script that
// something was left.
TEST_F(Maintenance, UninstallThatCannotReachTheStoreEndsWithStatusOne) {
  write_file(gemini(), "{\"mcpServers\":{\"tevra\":{\"command\":\"x\"}}}");
  store_pair("k", "s");
  auto vars = env();
  // With no bus the key steps fail while the file step still goes through.
  vars.erase("DBUS_SESSION_BUS_ADDRESS");
  const ProcessResult result = run_lumivane({"--uninstall"}, vars);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "");
  const std::string no_store =
      " 삭제 실패: 시크릿 저장소 오류: Couldn't access platform secure storage: Cannot "
      "autolaunch D-Bus without X11 $DISPLAY\n";
  EXPECT_EQ(result.out,
            uninstall_out("[제거] Claude Desktop: 설정 파일 없음 ← " + claude() +
                              "\n[제거] Gemini CLI 등록 삭제 ← " + gemini() + "\n[키] App Key" +
                              no_store + "[키] App Secret Key" + no_store,
                          "⚠ 제거를 다 마치지 못했습니다: 위의 건너뜀/실패 줄을 확인하세요. (지운 "
                          "등록 1곳, 키 0개)\n",
                          state_dir(home())));
  // Only the tevra entry was taken out; the file is rewritten in the program's layout.
  EXPECT_EQ(read_file(gemini()), "{\n  \"mcpServers\": {}\n}");
  // The store was never reached, so the seeded pair is untouched.
  EXPECT_EQ(stored("appkey"), "k");
  EXPECT_EQ(stored("appsecretkey"), "s");
}

// The key dialog (a stand-in for zenity here) with a control character in a field counts as
// left empty: the console prompts follow, and only what is typed there is stored.
TEST_F(Maintenance, ADialogKeyWithAControlCharacterIsAskedForAgain) {
  struct Case {
    int line;
    std::string dialog_output;  // printf's format
    std::string saved_line;
    std::string key, secret;  // what is stored afterwards
  };
  const Case cases[] = {
      {__LINE__, "dialog-key\\ndialog-secret\\n", "[키] 저장 완료 (입력창).", "dialog-key",
       "dialog-secret"},
      {__LINE__, "dialog\\000key\\ndialog-secret\\n", "[키] 저장 완료.", "typed-key",
       "typed-secret"},
      {__LINE__, "dialog-key\\ndialog\\001secret\\n", "[키] 저장 완료.", "typed-key",
       "typed-secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    store_pair("old-key", "old-secret");
    // printf interprets the case's escapes, so "\\000" and "\\001" reach the program as real NUL
    // and SOH bytes.
    write_file(home.path() + "/bin/zenity", "#!/bin/sh\nprintf '" + c.dialog_output + "'\n");
    fs::permissions(home.path() + "/bin/zenity", fs::perms::owner_all);
    ProcessOptions options;
    options.args = {"--reset-keys"};
    options.env = isolated_env(home.path());
    // DISPLAY makes a dialog worth trying, and home/bin goes first in PATH so the fake zenity is
    // found before any real one.
    options.env["DISPLAY"] = ":0";
    options.env["PATH"] = home.path() + "/bin:" + std::getenv("PATH");
    options.terminal_input = true;
    Child lumivane(LUMIVANE_EXE, options);
    // A rejected dialog falls back to the console: the key is typed, the wait for echo off marks
    // the hidden secret prompt, then the secret is typed.
    if (c.saved_line == "[키] 저장 완료.") {
      lumivane.write("typed-key\n");
      ASSERT_TRUE(echo_becomes(lumivane, false));  // at the App Secret Key prompt
      lumivane.write("typed-secret\n");
    }
    // Echo coming back marks the closing pause, which Enter then ends.
    ASSERT_TRUE(echo_becomes(lumivane, true));
    lumivane.write("\n");  // Enter at the closing pause
    const std::string out = lumivane.read_rest();
    EXPECT_EQ(lumivane.wait(), 0);
    EXPECT_NE(out.find(c.saved_line + "\n"), std::string::npos) << out;
    EXPECT_EQ(stored("appkey"), c.key);
    EXPECT_EQ(stored("appsecretkey"), c.secret);
  }
}

// At a console (a pseudo-terminal here) uninstall asks first; only "y" goes on.
TEST_F(Maintenance, UninstallAtAConsoleAsksFirst) {
  struct Case {
    int line;
    std::string answer;
    bool removes;
  };
  // The answer is trimmed but not case-folded: only " y " goes on, while "Y", "yes", "n" and an
  // empty line cancel.
  const Case cases[] = {
      {__LINE__, "n", false}, {__LINE__, "", false},   {__LINE__, "yes", false},
      {__LINE__, "Y", false}, {__LINE__, " y ", true},
  };
  const std::string before = "{\"mcpServers\":{\"tevra\":{\"command\":\"x\"}}}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    write_file(home.path() + "/.gemini/settings.json", before);
    store_pair("k", "s");
    ProcessOptions options;
    options.args = {"--uninstall"};
    options.env = isolated_env(home.path());
    options.env["XDG_CONFIG_HOME"] = home.path() + "/.config";
    options.terminal_input = true;
    Child lumivane(LUMIVANE_EXE, options);
    // A cancelled run still waits for Enter at the closing pause, so both lines are sent in every
    // case.
    lumivane.write(c.answer + "\n\n");  // the answer, then Enter at the closing pause
    const std::string out = lumivane.read_rest();
    EXPECT_EQ(lumivane.wait(), 0);
    const std::string question =
        k_rule_eq + "\n Lumivane — 제거\n" + k_rule_eq +
        "\nClaude Desktop / Gemini CLI 의 tevra 등록과 저장된 키를 지웁니다. 로그와 주문 기록은 "
        "남습니다.\n계속하려면 y 를 입력하세요 (y/N): ";
    EXPECT_TRUE(out.starts_with(question)) << out;
    EXPECT_TRUE(out.ends_with("\n[Enter 키를 누르면 창이 닫힙니다]\n")) << out;
    if (c.removes) {
      EXPECT_NE(out.find("[제거] Gemini CLI 등록 삭제 ← "), std::string::npos) << out;
      // This text is what stored returns once no App Key is left.
      EXPECT_EQ(stored("appkey"), "<No matching entry found in secure storage>");
      EXPECT_EQ(log_of(home.path()), "=== uninstall 시작 ===\nuninstall 완료\n");
    } else {
      EXPECT_EQ(out, question +
                         "[제거] 취소했습니다. 아무것도 바꾸지 않았습니다.\n\n[Enter 키를 "
                         "누르면 창이 닫힙니다]\n");
      EXPECT_EQ(read_file(home.path() + "/.gemini/settings.json"), before);
      EXPECT_EQ(stored("appkey"), "k");
      EXPECT_EQ(stored("appsecretkey"), "s");
      // Even a cancelled run logs its start and the cancellation.
      EXPECT_EQ(log_of(home.path()), "=== uninstall 시작 ===\nuninstall 취소\n");
    }
  }
}

TEST_F(Maintenance, TheHiddenSecretPromptGivesTheEchoBackOnEveryWayOut) {
  struct Case {
    int line;
    std::vector<std::string> args;
    int signal_number;  // 0: the secret is typed
  };
  // A run with no arguments also reaches the key prompts, and is covered with SIGINT.
  const Case cases[] = {
      {__LINE__, {}, SIGINT},
      {__LINE__, {"--reset-keys"}, SIGINT},
      {__LINE__, {"--reset-keys"}, SIGTERM},
      {__LINE__, {"--reset-keys"}, SIGHUP},
      {__LINE__, {"--reset-keys"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    ProcessOptions options;
    options.args = c.args;
    options.env = isolated_env(home.path());
    options.terminal_input = true;
    Child lumivane(LUMIVANE_EXE, options);
    // Echo must be on at the start, or the check at the end would prove nothing.
    ASSERT_EQ(lumivane.terminal_echoes(), true);
    lumivane.write("typed-key\n");
    ASSERT_TRUE(echo_becomes(lumivane, false));  // at the App Secret Key prompt
    if (c.signal_number != 0) {
      lumivane.send_signal(c.signal_number);
      // Each signal ends the process with status 128 plus its number.
      EXPECT_EQ(lumivane.wait(), 128 + c.signal_number);
    } else {
      lumivane.write("typed-secret\n\n");  // the secret, then Enter at the closing pause
      EXPECT_EQ(lumivane.wait(), 0);
      EXPECT_EQ(stored("appsecretkey"), "typed-secret");
    }
    // Whether the prompt was left by a signal or by typing, the terminal echoes again afterwards.
    EXPECT_EQ(lumivane.terminal_echoes(), true);
  }
}

}  // namespace
}  // namespace tevra::test
