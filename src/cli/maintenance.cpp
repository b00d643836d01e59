/*
 * Carries out --reset-keys and --uninstall. Uninstall tries every host file that has a path, then
 * each stored key, and turns each attempt into a Step that a Tally counts. print_summary reads
 * those counts, and the exit status depends only on whether any step failed. Reset-keys asks for
 * both keys and saves them, stopping with incomplete_exit_status at the first failure.
 */
#include "cli/maintenance.h"

#include <string>

#include "base/text.h"
#include "cli/console.h"
#include "cli/credential_entry.h"
#include "cli/fatal.h"
#include "cli/host_config.h"
#include "cli/host_config_merge.h"
#include "cli/log.h"
#include "core/credential_store.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

// People's names for the stored entries, in the order of credential_users.
constexpr std::string_view k_key_names[] = {"App Key", "App Secret Key"};
// Keeps exactly one display name per stored entry, so delete_key's index stays in range for both
// arrays.
static_assert(std::size(k_key_names) == std::size(credential_users));

// Removed and Failed are counted; NothingThere, such as a missing file or an absent entry, counts
// toward neither.
enum class Step { Removed, NothingThere, Failed };

std::string shown(const std::filesystem::path& path) {
  return utf8_lossy(platform::path_text(path));
}

// Takes "tevra" out of the host's mcpServers; every other byte of meaning stays.
Step unregister_host(const HostFile& host, const std::filesystem::path& file) {
  const std::string name(host.name);
  auto read = read_host_config(file);
  if (!read) {
    print("[제거] " + std::string(host.short_name) + " 건너뜀: " + read.error());
    return Step::Failed;
  }
  // An absent file is not a failure, so a second uninstall reports nothing to remove instead of
  // failing.
  if (!*read) {
    print("[제거] " + name + ": 설정 파일 없음 ← " + shown(file));
    return Step::NothingThere;
  }
  // without_registration yields nothing when the file holds no tevra entry, and then nothing is
  // written back.
  const auto document = without_registration(std::move(**read));
  if (!document) {
    print("[제거] " + name + ": 등록 없음, 파일은 그대로 ← " + shown(file));
    return Step::NothingThere;
  }
  if (auto written = write_host_config(file, *document); !written) {
    print("[제거] " + std::string(host.short_name) + " 건너뜀: " + written.error());
    return Step::Failed;
  }
  print("[제거] " + name + " 등록 삭제 ← " + shown(file));
  return Step::Removed;
}

Step delete_key(size_t index) {
  const std::string name(k_key_names[index]);
  const auto removed = delete_credential(credential_service, credential_users[index]);
  if (!removed) {
    print("[키] " + name + " 삭제 실패: " + removed.error().display());
    return Step::Failed;
  }
  // The deletion answers true when a value was removed and false when none was stored.
  print(*removed ? "[키] " + name + " 삭제 완료." : "[키] " + name + ": 저장된 값 없음.");
  return *removed ? Step::Removed : Step::NothingThere;
}

struct Tally {
  int hosts = 0, keys = 0, failed = 0;
  // Adds a removal to the counter passed in (hosts or keys) and a failure to failed. For example,
  // one host removed, one host failed and two keys deleted give hosts 1, failed 1 and keys 2.
  void count(Step step, int& removed) {
    if (step == Step::Removed) ++removed;
    if (step == Step::Failed) ++failed;
  }
};

void print_summary(const Tally& tally) {
  print_rule('-');
  if (tally.failed > 0) {
    print("⚠ 제거를 다 마치지 못했습니다: 위의 건너뜀/실패 줄을 확인하세요. (지운 등록 " +
          std::to_string(tally.hosts) + "곳, 키 " + std::to_string(tally.keys) + "개)");
  } else if (tally.hosts == 0 && tally.keys == 0) {
    print("✅ 지울 것이 없습니다: 등록과 저장된 키가 이미 없습니다.");
  } else {
    print("✅ 제거 완료: 등록 " + std::to_string(tally.hosts) + "곳, 키 " +
          std::to_string(tally.keys) + "개를 지웠습니다.");
    print("  • 👉 Claude Desktop / Gemini CLI 를 재시작하면 tevra 도구가 사라집니다.");
  }
  if (const auto dir = log_dir()) {
    print("  • 이 exe와 로그 폴더는 필요 없으면 직접 지우세요: " + shown(*dir));
  } else {
    print("  • 이 exe는 필요 없으면 직접 지우세요.");
  }
  print_rule('-');
}

}  // namespace

int run_reset_keys() {
  append_log("=== reset-keys 시작 ===");
  auto typed = ask_credentials(
      "[키] 새 App Key와 App Secret Key를 입력하세요. (값은 OS 보안저장소에만 "
      "저장, 외부 전송 없음)");
  if (!typed) {
    report_fatal(typed.error());
    return incomplete_exit_status;
  }
  if (auto saved = save_credentials(credential_service, typed->credentials); !saved) {
    report_fatal(saved.error().display());
    return incomplete_exit_status;
  }
  print(typed->saved_line);
  append_log("reset-keys 완료");
  pause_if_console();
  return 0;
}

int run_uninstall() {
  print_rule('=');
  print(" Lumivane — 제거");
  print_rule('=');
  append_log("=== uninstall 시작 ===");
  // Only console input is asked for confirmation; with piped or redirected input the removal goes
  // ahead without asking.
  if (is_console_input()) {
    print(
        "Claude Desktop / Gemini CLI 의 tevra 등록과 저장된 키를 지웁니다. 로그와 주문 기록은 "
        "남습니다.");
    if (!confirm("계속하려면 y 를 입력하세요 (y/N): ")) {
      print("[제거] 취소했습니다. 아무것도 바꾸지 않았습니다.");
      append_log("uninstall 취소");
      pause_if_console();
      return 0;
    }
  }
  Tally tally;
  for (const auto& host : host_files()) {
    // A host whose path() gives nothing is skipped without a line or a count.
    if (const auto file = host.path()) tally.count(unregister_host(host, *file), tally.hosts);
  }
  for (size_t i = 0; i < std::size(credential_users); ++i) tally.count(delete_key(i), tally.keys);
  // log_file and order_journal_file both derive from log_dir, so they hold a value whenever this
  // branch runs.
  if (const auto dir = log_dir()) {
    print("[로그] 그대로 둡니다: " + shown(*log_file()));
    print("[로그] 주문 기록도 그대로 둡니다: " + shown(*order_journal_file()));
  }
  print_summary(tally);
  append_log("uninstall 완료");
  pause_if_console();
  return tally.failed > 0 ? incomplete_exit_status : 0;
}

}  // namespace tevra::cli
