// The credential store on Windows: the Credential Manager's generic credentials.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/wide_text.h"

namespace tevra::platform {

namespace {

// The codes these credential calls commonly return are named; any other code is given by its
// number.
std::string windows_error_text(DWORD code) {
  switch (code) {
    case ERROR_INVALID_PARAMETER:
      return "Windows ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS:
      return "Windows ERROR_INVALID_FLAGS";
    case ERROR_NOT_FOUND:
      return "Windows ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION:
      return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME:
      return "Windows ERROR_BAD_USERNAME";
    default:
      return "Windows error code " + std::to_string(code);
  }
}

// A missing entry gets a fixed message without a code, because the callers of delete_secret and
// read_secret see it as an ordinary outcome.
std::string store_error_text(DWORD code) {
  if (code == ERROR_NOT_FOUND) return "No matching entry found in secure storage";
  if (code == ERROR_NO_SUCH_LOGON_SESSION) {
    return "Couldn't access platform secure storage: " + windows_error_text(code);
  }
  return "Platform secure storage failure: " + windows_error_text(code);
}

// Lets unique_ptr release memory that CredReadW allocated with CredFree.
struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

// For example, service "app" and user "me" give the target "me.app".
std::wstring credential_target(std::string_view service, std::string_view user) {
  return widen(std::string(user) + "." + std::string(service));
}

}  // namespace

Result<std::string, std::string> read_secret(std::string_view service, std::string_view user) {
  const std::wstring target = credential_target(service, user);
  CREDENTIALW* raw = nullptr;
  // On failure no credential is allocated, so there is nothing to free.
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    return unexpected(store_error_text(GetLastError()));
  }
  // From here on, every return frees the credential.
  std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
  const DWORD size = credential->CredentialBlobSize;
  const auto undecodable = [] {
    return unexpected(std::string("Password cannot be UTF-8 encoded"));
  };
  // The blob is read as UTF-16 text, the form write_secret stores. An odd byte count such as 7
  // cannot hold whole 2-byte characters.
  if (size % 2 != 0) return undecodable();
  std::wstring text(size / 2, L'\0');
  // Skipped for an empty blob, so nothing is copied from its pointer.
  if (size != 0) std::memcpy(text.data(), credential->CredentialBlob, size);
  // With a null output buffer the call only measures. WC_ERR_INVALID_CHARS makes it return 0 for
  // an unpaired surrogate, so such a text is refused instead of being converted with replacements.
  if (!text.empty() &&
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          nullptr, 0, nullptr, nullptr) == 0) {
    return undecodable();
  }
  return narrow(text);
}

Result<void, std::string> write_secret(std::string_view service, std::string_view user,
                                       std::string_view value, std::string_view comment_text) {
  std::wstring target = credential_target(service, user);
  std::wstring user_name = widen(user);
  std::wstring comment = widen(comment_text);
  // The value is stored as UTF-16, with its size in bytes: "abc" becomes 6 bytes.
  std::wstring blob = widen(value);
  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  // These pointers refer to the local strings above, which live until CredWriteW has returned.
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  // With enterprise persistence the entry lasts beyond the logon session.
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = nullptr;
  credential.UserName = user_name.data();
  // CredWriteW replaces an existing generic credential with the same target, which makes this both
  // create and update.
  if (!CredWriteW(&credential, 0)) return unexpected(store_error_text(GetLastError()));
  return {};
}

Result<bool, std::string> delete_secret(std::string_view service, std::string_view user) {
  const std::wstring target = credential_target(service, user);
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
  const DWORD code = GetLastError();
  // Deleting an entry that does not exist is not an error: it reports false.
  if (code == ERROR_NOT_FOUND) return false;
  return unexpected(store_error_text(code));
}

}  // namespace tevra::platform
