// The user's keys in the operating system's credential store, one entry per key.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/client_error.h"
#include "core/credentials.h"
#include "platform/platform.h"

namespace tevra {

inline constexpr std::string_view credential_service = "Lumivane";

// The entries' user names, App Key first: the order they are read, written and removed in.
inline constexpr std::string_view credential_users[] = {"appkey", "appsecretkey"};

// The store's three operations, so that the all-or-nothing rules below can be exercised against
// a store that fails on purpose. Each gives the store's own error text on failure; the comment is
// the writing component's name and version, for the Credential Manager's entry.
struct SecretStore {
  Result<std::string, std::string> (*read)(std::string_view service, std::string_view user);
  Result<void, std::string> (*write)(std::string_view service, std::string_view user,
                                     std::string_view value, std::string_view comment);
  Result<bool, std::string> (*remove)(std::string_view service, std::string_view user);
};

// The operating system's store.
const SecretStore& system_secret_store();

// Reads the App Key entry, then the App Secret Key entry. A failed read is Auth
// "appkey 로드 실패: " / "appsecretkey 로드 실패: " + the store's error text.
Result<Credentials, ClientError> load_credentials(std::string_view service,
                                                  const SecretStore& store = system_secret_store());

// Why load_credentials failed, by the store's error: no store to reach (on POSIX, no session
// bus), a store that refused (locked, or failing), or nothing stored.
enum class MissingKeys { NoStore, StoreFailed, NothingStored };
MissingKeys why_keys_missing(const ClientError& load_error);
// A few words of why, for the log.
std::string_view missing_keys_reason(MissingKeys why);
// What a call that needs the keys tells the user: why, and what to do about it.
std::string_view missing_keys_text(MissingKeys why);

// Replaces both entries, or neither: both values are checked against the store's limit before
// anything is written, each entry is read back after it was written, and when an entry cannot be
// written or does not read back as written, every entry touched is put back as it was. A failure
// is Secret + the store's error text.
Result<void, ClientError> save_credentials(std::string_view service, const Credentials& credentials,
                                           const SecretStore& store = system_secret_store());

// Removes one entry (on the Secret Service every item for it, whoever wrote it). True when
// something was removed, false when nothing was stored; a failure is Secret + the store's text.
Result<bool, ClientError> delete_credential(std::string_view service, std::string_view user,
                                            const SecretStore& store = system_secret_store());

}  // namespace tevra
