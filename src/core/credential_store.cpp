#include "core/credential_store.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tevra {

namespace {

// The Credential Manager's limit for one value, applied on every platform alike.
constexpr size_t k_max_value_bytes = 2560;

// UTF-16 code units of valid UTF-8 text: one per character, two beyond U+FFFF.
size_t utf16_units(std::string_view text) {
  size_t units = 0;
  for (const char ch : text) {
    const auto byte = static_cast<uint8_t>(ch);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a character
    if (byte >= 0xF0) ++units;           // four-byte sequences need a surrogate pair
  }
  return units;
}

}  // namespace

const SecretStore& system_secret_store() {
  static const SecretStore store{&platform::read_secret, &platform::write_secret,
                                 &platform::delete_secret};
  return store;
}

Result<Credentials, ClientError> load_credentials(std::string_view service,
                                                  const SecretStore& store) {
  Credentials credentials;
  std::string* values[] = {&credentials.app_key, &credentials.app_secret_key};
  std::string error;
  for (size_t i = 0; i < std::size(credential_users); ++i) {
    if (!store.read(service, credential_users[i], *values[i], error)) {
      return unexpected(
          ClientError::auth(std::string(credential_users[i]) + " 로드 실패: " + error));
    }
  }
  return credentials;
}

Result<void, ClientError> save_credentials(std::string_view service, const Credentials& credentials,
                                           const SecretStore& store) {
  const std::string_view values[] = {credentials.app_key, credentials.app_secret_key};
  for (const auto value : values) {
    if (utf16_units(value) * 2 > k_max_value_bytes) {
      return unexpected(
          ClientError::secret("Attribute 'password' is longer than platform limit of " +
                              std::to_string(k_max_value_bytes) + " chars"));
    }
  }
  const std::string_view key_user = credential_users[0], secret_user = credential_users[1];
  std::string old_key, error;
  const bool had_key = store.read(service, key_user, old_key, error);
  if (!store.write(service, key_user, values[0], error)) {
    return unexpected(ClientError::secret(std::move(error)));
  }
  if (!store.write(service, secret_user, values[1], error)) {
    // Best effort: the entry the user had before, or none; the failure reported stays the first.
    std::string ignored;
    if (had_key) {
      (void)store.write(service, key_user, old_key, ignored);
    } else {
      (void)store.remove(service, key_user, ignored);
    }
    return unexpected(ClientError::secret(std::move(error)));
  }
  return {};
}

Result<bool, ClientError> delete_credential(std::string_view service, std::string_view user,
                                            const SecretStore& store) {
  std::string error;
  switch (store.remove(service, user, error)) {
    case platform::SecretRemoval::Removed:
      return true;
    case platform::SecretRemoval::NothingStored:
      return false;
    case platform::SecretRemoval::Failed:
      break;
  }
  return unexpected(ClientError::secret(std::move(error)));
}

}  // namespace tevra
