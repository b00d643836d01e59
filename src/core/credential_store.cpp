#include "core/credential_store.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tevra {

namespace {

constexpr std::string_view k_app_key_user = "appkey";
constexpr std::string_view k_app_secret_key_user = "appsecretkey";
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

Result<void, ClientError> save_one(std::string_view service, std::string_view user,
                                   std::string_view value) {
  if (utf16_units(value) * 2 > k_max_value_bytes) {
    return unexpected(ClientError::secret("Attribute 'password' is longer than platform limit of " +
                                          std::to_string(k_max_value_bytes) + " chars"));
  }
  std::string error;
  if (!platform::write_secret(service, user, value, error)) {
    return unexpected(ClientError::secret(std::move(error)));
  }
  return {};
}

}  // namespace

Result<Credentials, ClientError> load_credentials(std::string_view service) {
  Credentials credentials;
  std::string error;
  if (!platform::read_secret(service, k_app_key_user, credentials.app_key, error)) {
    return unexpected(ClientError::auth("appkey 로드 실패: " + error));
  }
  if (!platform::read_secret(service, k_app_secret_key_user, credentials.app_secret_key, error)) {
    return unexpected(ClientError::auth("appsecretkey 로드 실패: " + error));
  }
  return credentials;
}

Result<void, ClientError> save_credentials(std::string_view service,
                                           const Credentials& credentials) {
  if (auto saved = save_one(service, k_app_key_user, credentials.app_key); !saved) return saved;
  return save_one(service, k_app_secret_key_user, credentials.app_secret_key);
}

}  // namespace tevra
