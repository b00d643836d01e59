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

MissingKeys why_keys_missing(const ClientError& load_error) {
  const std::string& text = load_error.text();
  if (text.ends_with("No matching entry found in secure storage"))
    return MissingKeys::NothingStored;
  if (text.find("Couldn't access platform secure storage") != std::string::npos) {
    return MissingKeys::NoStore;
  }
  return MissingKeys::StoreFailed;
}

namespace {

// Why the keys are missing, in the log's words and in the words a tool call fails with.
struct MissingKeysWords {
  std::string_view reason;
  std::string_view text;
};

MissingKeysWords missing_keys_words(MissingKeys why) {
  switch (why) {
    case MissingKeys::NoStore:
      return {"보안저장소 연결 불가(세션 버스 없음)",
              "보안저장소에 연결할 수 없어 키를 읽지 못했습니다(세션 버스 없음). AI 비서가 "
              "DBUS_SESSION_BUS_ADDRESS 환경 변수를 Lumivane에 넘기도록 설정한 뒤 AI 비서를 "
              "다시 시작하세요."};
    case MissingKeys::StoreFailed:
      return {"보안저장소 잠김 또는 오류",
              "보안저장소가 잠겨 있거나 응답하지 않아 키를 읽지 못했습니다. 키링의 잠금을 풀거나 "
              "lumivane --reset-keys로 키를 다시 저장한 뒤 AI 비서를 다시 시작하세요."};
    case MissingKeys::NothingStored:
      break;
  }
  return {"저장된 키 없음",
          "저장된 키가 없습니다. lumivane을 한 번 실행해 키를 저장하거나 "
          "lumivane --reset-keys로 다시 넣은 뒤 AI 비서를 다시 시작하세요."};
}

}  // namespace

std::string_view missing_keys_reason(MissingKeys why) { return missing_keys_words(why).reason; }

std::string_view missing_keys_text(MissingKeys why) { return missing_keys_words(why).text; }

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
  Result<std::string, std::string> old_values[] = {store.read(service, credential_users[0]),
                                                   store.read(service, credential_users[1])};
  // Best effort: each entry touched so far goes back to what the user had before, or to none.
  const auto restore = [&](size_t touched) {
    for (size_t i = 0; i < touched; ++i) {
      if (old_values[i]) {
        (void)write_entry(store, service, credential_users[i], *old_values[i]);
      } else {
        (void)store.remove(service, credential_users[i]);
      }
    }
  };
  for (size_t i = 0; i < std::size(values); ++i) {
    // A store may take a value it cannot hold and keep something else; only what reads back
    // the same counts as stored.
    auto written = write_entry(store, service, credential_users[i], values[i]);
    if (written) {
      const auto read = store.read(service, credential_users[i]);
      if (!read || *read != values[i]) {
        written = unexpected(
            std::string("Platform secure storage failure: the stored value does not read back "
                        "as written"));
      }
    }
    if (!written) {
      // The failure reported stays the first.
      restore(i + 1);
      return unexpected(ClientError::secret(std::move(written).error()));
    }
  }
  return {};
}

Result<bool, ClientError> delete_credential(std::string_view service, std::string_view user,
                                            const SecretStore& store) {
  return store.remove(service, user).transform_error([](std::string error) {
    return ClientError::secret(std::move(error));
  });
}

}  // namespace tevra
