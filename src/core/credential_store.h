// The user's keys in the operating system's credential store, one entry per key.
#pragma once

#include <string_view>

#include "core/client_error.h"
#include "core/credentials.h"
#include "core/result.h"

namespace tevra {

inline constexpr std::string_view credential_service = "Lumivane";

// Reads the App Key entry, then the App Secret Key entry. A failed read is Auth
// "appkey 로드 실패: " / "appsecretkey 로드 실패: " + the store's error text.
Result<Credentials, ClientError> load_credentials(std::string_view service);

// Writes the App Key entry, then the App Secret Key entry, replacing existing ones; stops at the
// first failure, which is Secret + the store's error text.
Result<void, ClientError> save_credentials(std::string_view service,
                                           const Credentials& credentials);

}  // namespace tevra
