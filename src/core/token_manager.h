// OAuth2 client-credentials tokens for the brokerage, cached in memory for the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "core/caller.h"
#include "core/client_error.h"
#include "core/credentials.h"
#include "core/endpoints.h"
#include "core/http_client.h"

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

  // Returns a still-valid cached token, or fetches one. At most one fetch is in flight, and every
  // caller that arrives meanwhile shares its outcome, failure included: N callers behind a hung
  // fetch all end when the HTTP client's limits end it, not one after another. A failed fetch
  // leaves the cache as it was. A token with control characters is refused as Auth and never
  // cached. Thread-safe.
  Result<std::string, ClientError> get_token();

  // As get_token, for an order: it waits, for another call's fetch or for one of its own, only
  // until the caller's order deadline and only while the caller is there. Nothing when it gave
  // up; a fetch of its own that it gave up on ends as a failure for the calls that shared it.
  std::optional<Result<std::string, ClientError>> get_token_for(const Caller& caller);

 private:
  struct Flight;

  std::optional<Result<std::string, ClientError>> token(const Caller* caller);
  Result<TokenResponse, ClientError> fetch_token(const Caller* caller);

  std::string base_url_;
  HttpSender& http_;
  CredentialsProvider credentials_;
  Clock clock_;
  std::mutex mutex_;
  std::condition_variable landed_;  // a flight has ended
  std::optional<CachedToken> cache_;
  std::shared_ptr<Flight> flight_;  // the fetch in flight, if any
};

}  // namespace tevra
