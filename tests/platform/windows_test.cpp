// The Windows Credential Manager entries and known folders, through the real Win32 calls.
#include <windows.h>
// clang-format off
#include <wincred.h>
// clang-format on

#include <gtest/gtest.h>

#include <memory>

#include "cli/log.h"
#include "platform/platform.h"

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

TEST(WindowsPlatform, CredentialEntryFieldsAreFixed) {
  std::string error;
  ASSERT_TRUE(write_secret("Lumivane", "appkey", "값A", error)) << error;
  const Credential entry = read_entry(L"appkey.Lumivane");
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::wstring(entry->TargetName), L"appkey.Lumivane");
  EXPECT_EQ(std::wstring(entry->UserName), L"appkey");
  EXPECT_EQ(entry->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(entry->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(std::wstring(entry->Comment), L"lumivane 0.4.0 for service 'Lumivane', user 'appkey'");
  // UTF-16 little-endian code units, no terminating zero.
  const std::string blob(reinterpret_cast<const char*>(entry->CredentialBlob),
                         entry->CredentialBlobSize);
  EXPECT_EQ(blob, std::string("\x12\xAC"
                              "A\x00",
                              4));
}

TEST(WindowsPlatform, StoreErrorsHaveTheirTexts) {
  std::string value, error;
  EXPECT_FALSE(read_entry(L"nobody.Lumivane"));
  EXPECT_EQ(GetLastError(), 1168u);
  EXPECT_FALSE(read_secret("Lumivane", "nobody", value, error));
  EXPECT_EQ(error, "No matching entry found in secure storage");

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
  EXPECT_FALSE(read_secret("Lumivane", "odd", value, error));
  EXPECT_EQ(error, "Password cannot be UTF-8 encoded");
}

TEST(WindowsPlatform, KnownFoldersAndTheLog) {
  const auto local = known_folder(KnownFolder::LocalAppData);
  const auto roaming = known_folder(KnownFolder::RoamingAppData);
  const auto profile = known_folder(KnownFolder::Profile);
  ASSERT_TRUE(local && roaming && profile);
  EXPECT_TRUE(path_text(*local).ends_with("\\AppData\\Local")) << path_text(*local);
  EXPECT_TRUE(path_text(*roaming).ends_with("\\AppData\\Roaming")) << path_text(*roaming);
  EXPECT_EQ(path_text(cli::log_file()), path_text(*local) + "\\Lumivane\\cli.log");
}

}  // namespace
}  // namespace tevra::platform
