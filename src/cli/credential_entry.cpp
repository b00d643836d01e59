/*
 * Gets the key pair for a run. obtain_credentials tries the credential store first and asks only
 * when nothing is stored and asking is allowed. ask_credentials tries the key dialog at a console
 * before falling back to console prompts. The typed pair is saved afterwards, and a failed save
 * still lets the run go on with the keys in memory.
 */
#include "cli/credential_entry.h"

#include "base/text.h"
#include "cli/console.h"
#include "core/credential_store.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

// The prompt is flushed so it shows before the read blocks. A failed read gives an empty string,
// which usable_key refuses.
std::string prompt(std::string_view text, bool echo) {
  platform::write_out(text);
  (void)platform::flush_out();
  const auto line = platform::read_line(echo);
  // Trimmed as typed: invalid UTF-8 stays, for usable_key to refuse, instead of becoming U+FFFD.
  return line ? std::string(trim_unicode(*line)) : std::string();
}

constexpr platform::KeyDialogTexts k_dialog_texts = {
    .title = "Lumivane - Havik증권 API 키 입력",
    .key_label = "App Key",
    .secret_label = "App Secret Key",
    .note = "키는 OS 보안저장소에만 저장되며 외부로 전송되지 않습니다.",
    .save = "저장",
    .cancel = "취소",
};

// The dialog's two output lines, trimmed; nothing unless both are usable keys (a field holding
// anything else counts as empty, so the console asks instead).
std::optional<Credentials> ask_with_dialog() {
  const auto dialog = platform::key_dialog(k_dialog_texts);
  log_dialog_errors(dialog.errors);
  if (!dialog.output) return std::nullopt;
  std::string_view text = *dialog.output;
  // Exactly two lines are taken, key then secret. Anything after the second line feed is ignored
  // and a missing line becomes empty; "k\r\ns\r\n" gives "k" and "s".
  std::string lines[2];
  for (auto& line : lines) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    line = std::string(trim_unicode(raw));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (!usable_key(lines[0]) || !usable_key(lines[1])) return std::nullopt;
  return Credentials{std::move(lines[0]), std::move(lines[1])};
}

}  // namespace

Result<TypedCredentials, std::string> ask_credentials(std::string_view intro) {
  // The dialog is only tried at a console; with piped input the prompts read from the pipe.
  if (is_console_input()) {
    if (auto typed = ask_with_dialog()) {
      return TypedCredentials{std::move(*typed), "[키] 저장 완료 (입력창)."};
    }
  }
  print(intro);
  Credentials typed;
  typed.app_key = prompt("  App Key       : ", true);
  typed.app_secret_key = prompt("  App Secret Key: ", false);
  if (!usable_key(typed.app_key) || !usable_key(typed.app_secret_key)) {
    return unexpected(std::string("App Key와 App Secret Key를 모두 입력해야 합니다."));
  }
  return TypedCredentials{std::move(typed), "[키] 저장 완료."};
}

Result<Credentials, std::string> obtain_credentials(bool may_ask) {
  auto stored = load_credentials(credential_service);
  if (stored) return std::move(*stored);
  if (!may_ask) return unexpected("저장된 키 없음: " + stored.error().display());

  auto typed = ask_credentials(
      "[키] 최초 1회 입력이 필요합니다. (값은 OS 보안저장소에만 저장, 외부 전송 없음)");
  if (!typed) return unexpected(std::move(typed).error());
  // Saving happens here, not in ask_credentials. The success line tells whether the dialog was
  // used, and a failure is only a warning.
  if (auto saved = save_credentials(credential_service, typed->credentials); saved) {
    print(typed->saved_line);
  } else {
    platform::write_err("[키] 저장 경고: " + saved.error().display() +
                        " (이번 실행은 메모리로 진행)\n");
  }
  return std::move(typed->credentials);
}

}  // namespace tevra::cli
