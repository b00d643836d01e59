// The Windows Credential Manager entries and known folders, through the real Win32 calls.
#include <windows.h>
// clang-format off
#include <wincred.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/credential_store.h"
#include "core/version.h"
#include "platform/platform.h"
#include "support/files.h"

namespace tevra::platform {
namespace {

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredentialFree>;

Credential read_entry(const wchar_t* target) {
  CREDENTIALW* raw = nullptr;
  if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &raw)) return nullptr;
  return Credential(raw);
}

// Saved through the credential store as set-up saves, under a service of the test's own: the
// other tests under Wine share the Credential Manager and expect no "Lumivane" keys in it.
TEST(WindowsPlatform, CredentialEntryFieldsAreFixed) {
  ASSERT_TRUE(save_credentials("LumivaneEntry", {"값A", "s"}));
  const Credential entry = read_entry(L"appkey.LumivaneEntry");
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::wstring(entry->TargetName), L"appkey.LumivaneEntry");
  EXPECT_EQ(std::wstring(entry->UserName), L"appkey");
  EXPECT_EQ(entry->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(entry->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(
      path_text(std::filesystem::path(entry->Comment)),
      "lumivane " + std::string(current_version) + " for service 'LumivaneEntry', user 'appkey'");
  // UTF-16 little-endian code units, no terminating zero.
  const std::string blob(reinterpret_cast<const char*>(entry->CredentialBlob),
                         entry->CredentialBlobSize);
  EXPECT_EQ(blob, std::string("\x12\xAC"
                              "A\x00",
                              4));
  for (const char* user : {"appkey", "appsecretkey"}) {
    EXPECT_TRUE(delete_secret("LumivaneEntry", user));
  }
}

TEST(WindowsPlatform, StoreErrorsHaveTheirTexts) {
  EXPECT_FALSE(read_entry(L"nobody.Lumivane"));
  EXPECT_EQ(GetLastError(), 1168u);
  EXPECT_EQ(read_secret("Lumivane", "nobody").error(), "No matching entry found in secure storage");

  // A blob of odd length cannot be UTF-16.
  std::wstring target = L"odd.Lumivane", user = L"odd";
  BYTE bytes[3] = {'a', 0, 'b'};
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlob = bytes;
  credential.CredentialBlobSize = 3;
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  ASSERT_TRUE(CredWriteW(&credential, 0));
  EXPECT_EQ(read_secret("Lumivane", "odd").error(), "Password cannot be UTF-8 encoded");
}

TEST(WindowsPlatform, CredDeleteWRemovesAndNotFoundIsNothingStored) {
  ASSERT_TRUE(write_secret("LumivaneDelete", "appkey", "v", "c"));
  auto removed = delete_secret("LumivaneDelete", "appkey");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(read_entry(L"appkey.LumivaneDelete"));
  EXPECT_EQ(GetLastError(), 1168u);
  removed = delete_secret("LumivaneDelete", "appkey");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(*removed);
}

std::string system_message(DWORD code) {
  wchar_t* raw = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  std::wstring text(raw, n);
  LocalFree(raw);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return path_text(std::filesystem::path(text));
}

// The system's message as the system gives it, full stop included, without its line break.
TEST(WindowsPlatform, SystemMessagesKeepTheirFullStop) {
  for (const DWORD code : {DWORD{5}, DWORD{32}, DWORD{2}}) {
    SCOPED_TRACE(code);
    const std::string message = system_message(code);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(io_error_text(std::error_code(static_cast<int>(code), std::system_category())),
              message + " (os error " + std::to_string(code) + ")");
  }
  EXPECT_TRUE(system_message(5).ends_with(".")) << system_message(5);

  // A folder where a file is read: the system refuses to open it.
  const auto folder = known_folder(KnownFolder::LocalAppData);
  ASSERT_TRUE(folder);
  const auto read = read_file(*folder);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, FileReadError::Kind::Failed);
  EXPECT_EQ(io_error_text(read.error().error), system_message(5) + " (os error 5)");
}

// A file another program holds locked is reported with the system's reason.
TEST(WindowsPlatform, LockedFilesAreReportedNotRead) {
  const std::filesystem::path file = temp_folder() / L"lumivane-locked.json";
  ASSERT_TRUE(replace_file(file, "{}"));
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto locked = read_file(file);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, FileReadError::Kind::Failed);
  EXPECT_EQ(io_error_text(locked.error().error), system_message(32) + " (os error 32)");
  CloseHandle(held);
  EXPECT_EQ(read_file(file).value(), "{}");
  DeleteFileW(file.c_str());
}

// A symbolic link in the journal's place is opened as itself and refused; the file it names
// keeps its bytes.
TEST(WindowsPlatform, AppendDurablyNeverWritesThroughASymbolicLink) {
  test::TempDir dir;
  const auto other = std::filesystem::u8path(dir.path() + "/other").make_preferred();
  const auto link = std::filesystem::u8path(dir.path() + "/orders.jsonl").make_preferred();
  test::write_file(dir.path() + "/other", "mine\n");
  // Windows makes the link only with the privilege or in developer mode; Wine reports it made
  // but makes none.
  const bool made = CreateSymbolicLinkW(link.c_str(), other.c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link could be made here";
  }
  const auto refused = append_durably(link, "{}\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FileWriteError::Kind::NotRegular);
  EXPECT_EQ(test::read_file(dir.path() + "/other"), "mine\n");
}

std::filesystem::path folder_of_this_program() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path();
}

// PowerShell is started from the system folder only: a powershell.exe planted next to the
// executable or in the current folder never runs. What it writes on standard error comes back for
// the log instead of reaching the console.
TEST(WindowsPlatform, PowerShellComesFromTheSystemFolderOnly) {
  namespace fs = std::filesystem;
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  const fs::path real_folder =
      fs::path(std::wstring(system, length)) / L"WindowsPowerShell" / L"v1.0";
  const fs::path real = real_folder / L"powershell.exe";
  const fs::path saved = real_folder / L"powershell.exe.lumivane-test";
  const fs::path planted_here = folder_of_this_program() / L"powershell.exe";
  const fs::path work = temp_folder() / L"lumivane-planted";
  const fs::path planted_cwd = work / L"powershell.exe";
  const fs::path fake = path_from_utf8(FAKE_POWERSHELL_EXE);
  std::error_code ignored;
  fs::create_directories(real_folder, ignored);
  fs::create_directories(work, ignored);
  const bool had_real = fs::exists(real);
  if (had_real) fs::rename(real, saved);
  for (const auto& copy : {real, planted_here, planted_cwd}) {
    fs::remove(fs::path(copy.native() + L".ran"), ignored);
    ASSERT_TRUE(CopyFileW(fake.c_str(), copy.c_str(), FALSE)) << GetLastError();
  }
  wchar_t previous_cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous_cwd);
  SetCurrentDirectoryW(work.c_str());

  const DialogOutput dialog = key_dialog({"t", "k", "s", "n", "save", "cancel"});
  const DialogOutput box = message_box("text", "title");

  SetCurrentDirectoryW(previous_cwd);
  const std::string real_log = test::read_file(path_text(fs::path(real.native() + L".ran")));
  const bool planted_ran = fs::exists(fs::path(planted_here.native() + L".ran")) ||
                           fs::exists(fs::path(planted_cwd.native() + L".ran"));
  for (const auto& copy : {real, planted_here, planted_cwd}) {
    fs::remove(copy, ignored);
    fs::remove(fs::path(copy.native() + L".ran"), ignored);
  }
  if (had_real) fs::rename(saved, real, ignored);
  fs::remove_all(work, ignored);

  EXPECT_FALSE(planted_ran);
  ASSERT_TRUE(dialog.output);
  EXPECT_EQ(*dialog.output, "fake-key\r\nfake-secret\r\n");
  EXPECT_EQ(dialog.errors, "fake powershell complaint\r\n");
  EXPECT_EQ(box.errors, "fake powershell complaint\r\n");
  // Both runs, each by its full path with the fixed switches (Wine hands the program name on
  // without the quotes it was given with).
  const std::string path = path_text(real), rest = " -NoProfile -STA -Command ";
  size_t runs = 0;
  for (size_t begin = 0; begin < real_log.size(); ++runs) {
    const size_t end = real_log.find('\n', begin);
    const std::string line = real_log.substr(begin, end - begin);
    EXPECT_TRUE(line.starts_with("\"" + path + "\"" + rest) || line.starts_with(path + rest))
        << line;
    begin = end == std::string::npos ? real_log.size() : end + 1;
  }
  EXPECT_EQ(runs, 2u);
}

TEST(WindowsPlatform, KnownFolders) {
  const auto local = known_folder(KnownFolder::LocalAppData);
  const auto roaming = known_folder(KnownFolder::RoamingAppData);
  const auto profile = known_folder(KnownFolder::Profile);
  ASSERT_TRUE(local && roaming && profile);
  EXPECT_TRUE(path_text(*local).ends_with("\\AppData\\Local")) << path_text(*local);
  EXPECT_TRUE(path_text(*roaming).ends_with("\\AppData\\Roaming")) << path_text(*roaming);
}

}  // namespace
}  // namespace tevra::platform
