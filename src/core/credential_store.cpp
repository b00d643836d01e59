#include "core/credential_store.h"

#include <cstdint>
#include <string>

#include "base/text.h"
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

// The code points of valid UTF-8 text, one by one.
char32_t next_code_point(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 1;
  char32_t point = lead;
  if (lead >= 0xF0) {
    length = 4;
    point = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    point = lead & 0x1F;
  }
  for (size_t i = 1; i < length; ++i) point = (point << 6) | (byte(at + i) & 0x3F);
  at += length;
  return point;
}

bool control_or_invisible(char32_t point) {
  if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return true;
  constexpr char32_t k_invisible[] = {0x200B, 0x200C, 0x200D, 0x2028, 0x2029, 0x2060, 0xFEFF};
  for (const char32_t invisible : k_invisible) {
    if (point == invisible) return true;
  }
  return false;
}

Result<void, std::string> write_entry(const SecretStore& store, std::string_view service,
                                      std::string_view user, std::string_view value) {
  return store.write(service, user, value, entry_comment(service, user));
}

}  // namespace

bool usable_key(std::string_view key) {
  if (key.empty() || !is_valid_utf8(key)) return false;
  for (size_t at = 0; at < key.size();) {
    if (control_or_invisible(next_code_point(key, at))) return false;
  }
  return true;
}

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
    // A value another tool wrote, or one an older version let through: sending it would only
    // have the brokerage refuse the key.
    if (!usable_key(*value)) {
      return unexpected(ClientError::auth(std::string(credential_users[i]) +
                                          " 로드 실패: " + std::string(unusable_stored_key_text)));
    }
    *values[i] = std::move(*value);
  }
  return credentials;
}

MissingKeys why_keys_missing(const ClientError& load_error) {
  const std::string& text = load_error.text();
  if (text.ends_with("No matching entry found in secure storage"))
    return MissingKeys::NothingStored;
  // The Secret Service's own words for a value that is not UTF-8.
  if (text.ends_with(unusable_stored_key_text) ||
      text.ends_with("Password cannot be UTF-8 encoded")) {
    return MissingKeys::Unusable;
  }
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
    case MissingKeys::Unusable:
      return {"저장된 키를 쓸 수 없음(올바르지 않은 UTF-8, 제어 문자 또는 보이지 않는 문자)",
              "저장된 키에 올바르지 않은 UTF-8이나 제어 문자, 보이지 않는 문자가 들어 있어 키를 "
              "쓰지 않았습니다. lumivane --reset-keys로 키를 다시 넣은 뒤 AI 비서를 다시 "
              "시작하세요."};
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
