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

// True for a key that may be stored and sent: not empty, valid UTF-8, and free of control
// characters (C0, DEL, C1 such as U+0085) and of invisible ones (U+200B to U+200D, U+2060,
// U+FEFF, U+2028, U+2029). Such a character is a slip of the copy and paste, never part of a
// key; the brokerage would refuse the key without saying why, and a NUL cannot even reach the
// credential store whole. The one rule for typed keys and stored ones alike.
bool usable_key(std::string_view key);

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
// "appkey 로드 실패: " / "appsecretkey 로드 실패: " + the store's error text, or
// unusable_stored_key_text for a stored value that is not a usable_key.
Result<Credentials, ClientError> load_credentials(std::string_view service,
                                                  const SecretStore& store = system_secret_store());

// What load_credentials gives for a stored value that is not a usable_key.
inline constexpr std::string_view unusable_stored_key_text =
    "stored value is not a usable key (invalid UTF-8, a control or an invisible character)";

// Why load_credentials failed, by the store's error: no store to reach (on POSIX, no session
// bus), a store that refused (locked, or failing), nothing stored, or a stored value that cannot
// be a key (also one the store itself cannot give as UTF-8).
enum class MissingKeys { NoStore, StoreFailed, NothingStored, Unusable };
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
