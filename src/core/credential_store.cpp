#include "core/credential_store.h"

#include <cstdint>
#include <string>

#include "core/version.h"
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

// "lumivane 0.4.0 for service 'Lumivane', user 'appkey'"
std::string entry_comment(std::string_view service, std::string_view user) {
  return "lumivane " + std::string(current_version) + " for service '" + std::string(service) +
         "', user '" + std::string(user) + "'";
}

Result<void, std::string> write_entry(const SecretStore& store, std::string_view service,
                                      std::string_view user, std::string_view value) {
  return store.write(service, user, value, entry_comment(service, user));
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
  for (size_t i = 0; i < std::size(credential_users); ++i) {
    auto value = store.read(service, credential_users[i]);
    if (!value) {
      return unexpected(
          ClientError::auth(std::string(credential_users[i]) + " 로드 실패: " + value.error()));
    }
    *values[i] = std::move(*value);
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
  const auto old_key = store.read(service, key_user);
  if (auto written = write_entry(store, service, key_user, values[0]); !written) {
    return unexpected(ClientError::secret(std::move(written).error()));
  }
  if (auto written = write_entry(store, service, secret_user, values[1]); !written) {
    // Best effort: the entry the user had before, or none; the failure reported stays the first.
    if (old_key) {
      (void)write_entry(store, service, key_user, *old_key);
    } else {
      (void)store.remove(service, key_user);
    }
    return unexpected(ClientError::secret(std::move(written).error()));
  }
  return {};
}

Result<bool, ClientError> delete_credential(std::string_view service, std::string_view user,
                                            const SecretStore& store) {
  auto removed = store.remove(service, user);
  if (!removed) return unexpected(ClientError::secret(std::move(removed).error()));
  return *removed;
}

}  // namespace tevra
