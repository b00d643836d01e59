// OAuth2 client-credentials tokens for the brokerage, cached in memory for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/client_error.h"
#include "core/clock.h"
#include "core/credentials.h"
#include "core/endpoints.h"
#include "core/fifo_mutex.h"
#include "core/http_client.h"
#include "platform/result.h"

namespace tevra {

inline constexpr uint64_t token_expiry_margin = 300;
inline constexpr uint64_t default_expires_in = 86400;

struct CachedToken {
  std::string token;
  Instant obtained_at;
  uint64_t expires_in;
};

// Valid while fewer whole seconds than expires_in − 300 have passed; never for lifetimes under 300.
bool token_valid(const CachedToken& token, Instant now);

struct TokenResponse {
  std::string access_token;
  uint64_t expires_in = default_expires_in;
};

// The token endpoint's body: an object with a string access_token and an optional non-negative
// integer expires_in, neither given twice. The error says where and what kind of fault it found
// and never quotes the body, which may hold the token.
Result<TokenResponse, std::string> read_token_response(std::string_view body);

class TokenManager {
 public:
  // Borrows `http`, which must outlive the manager. The keys are asked for at every fetch, so the
  // first one may wait for keys that are still on their way.
  TokenManager(std::string base_url, HttpSender& http, CredentialsProvider credentials,
               Clock clock = steady_now);

  // Returns a still-valid cached token, or fetches one. At most one fetch is in flight; callers
  // queue in arrival order and those behind a successful fetch reuse its token. A failed fetch
  // (the HTTP client's limits end a hung one) leaves the cache as it was and lets the next caller
  // try again. A token with control characters is refused as Auth and never cached. Thread-safe.
  Result<std::string, ClientError> get_token();

 private:
  Result<TokenResponse, ClientError> fetch_token();

  std::string base_url_;
  HttpSender& http_;
  CredentialsProvider credentials_;
  Clock clock_;
  FifoMutex cache_lock_;
  std::optional<CachedToken> cache_;
};

}  // namespace tevra
