#include "core/token_manager.h"

#include <algorithm>
#include <set>

#include "base/fault.h"
#include "base/json_io.h"
#include "base/scope_guard.h"
#include "base/text.h"
#include "core/credential_store.h"
#include "core/url.h"

namespace tevra {

namespace {

// Where and how a token answer fails to be JSON, without a byte of the answer itself: the
// reader's own text quotes what it read last, which may be the token.
std::string syntax_error_text(const Json::parse_error& error, size_t length) {
  const std::string_view what = error.what();
  const bool cut = error.byte > length || what.find("unexpected end of input") != what.npos;
  if (cut) return "JSON ends early, after " + std::to_string(length) + " bytes";
  std::string_view kind = "unexpected token";
  for (const std::string_view known : {"invalid string", "invalid number", "invalid literal"}) {
    if (what.find(known) != what.npos) kind = known;
  }
  return "JSON syntax error at byte " + std::to_string(error.byte) + " of " +
         std::to_string(length) + ": " + std::string(kind);
}

std::string member_type_text(std::string_view member, const Json& value,
                             std::string_view expected) {
  return "`" + std::string(member) + "`: invalid type: " + json_type_name(value) + ", expected " +
         std::string(expected);
}

// A token goes into a header line as it is: a control character could end the line early and
// add headers of the answer's choosing.
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto ch = static_cast<unsigned char>(c);
    return ch < 0x20 || ch == 0x7F;
  });
}

}  // namespace

bool token_valid(const CachedToken& token, Instant now) {
  if (token.expires_in < token_expiry_margin) return false;
  const auto elapsed =
      now > token.obtained_at
          ? std::chrono::duration_cast<std::chrono::seconds>(now - token.obtained_at).count()
          : 0;
  return static_cast<uint64_t>(elapsed) < token.expires_in - token_expiry_margin;
}

Result<TokenResponse, std::string> read_token_response(std::string_view body) {
  // The members that are read may not appear twice; a plain parse would keep the last silently.
  std::string duplicate;
  std::set<std::string> seen;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "access_token" || key == "expires_in") && !seen.insert(key).second &&
          duplicate.empty()) {
        duplicate = key;
      }
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(body, watch);
  } catch (const Json::parse_error& e) {
    return unexpected(syntax_error_text(e, body.size()));
  } catch (const Json::out_of_range&) {
    return unexpected(std::string("JSON number out of range"));
  } catch (const Json::exception&) {
    return unexpected(std::string("unreadable JSON"));
  }
  if (!value.is_object()) {
    return unexpected("invalid type: " + json_type_name(value) + ", expected struct TokenResponse");
  }
  if (!duplicate.empty()) return unexpected("duplicate field `" + duplicate + "`");

  TokenResponse response;
  const Json* token = find_member(value, "access_token");
  if (token == nullptr) return unexpected(std::string("missing field `access_token`"));
  if (!token->is_string()) return unexpected(member_type_text("access_token", *token, "a string"));
  response.access_token = token->get<std::string>();

  const Json* expires = find_member(value, "expires_in");
  if (expires != nullptr && !expires->is_null()) {
    if (expires->is_number_unsigned()) {
      response.expires_in = expires->get<uint64_t>();
    } else if (expires->is_number_integer()) {
      return unexpected(std::string("`expires_in`: invalid value: negative integer, expected u64"));
    } else {
      return unexpected(member_type_text("expires_in", *expires, "u64"));
    }
  }
  return response;
}

TokenManager::TokenManager(std::string base_url, HttpSender& http, CredentialsProvider credentials,
                           Clock clock)
    : base_url_(std::move(base_url)),
      http_(http),
      credentials_(std::move(credentials)),
      clock_(std::move(clock)) {}

struct TokenManager::Flight {
  bool landed = false;
  // What the waiters get when the fetch ends by a fault before it has an outcome.
  Result<std::string, ClientError> outcome =
      unexpected(ClientError::transport("접근 토큰 요청이 내부 오류로 중단되었습니다"));
};

Result<std::string, ClientError> TokenManager::get_token() { return *token(nullptr); }

std::optional<Result<std::string, ClientError>> TokenManager::get_token_for(const Caller& caller) {
  return token(&caller);
}

std::optional<Result<std::string, ClientError>> TokenManager::token(const Caller* caller) {
  std::unique_lock lock(mutex_);
  if (cache_ && token_valid(*cache_, clock_())) return cache_->token;
  if (const std::shared_ptr<Flight> flight = flight_) {
    // A cancellation sets no condition of ours, so a waiting order looks at its caller now and
    // then.
    constexpr auto k_look_again = std::chrono::milliseconds(50);
    while (!flight->landed) {
      if (caller == nullptr) {
        landed_.wait(lock);
        continue;
      }
      const Instant now = steady_now();
      if (!caller->order_may_leave(now)) return std::nullopt;
      landed_.wait_until(lock, std::min(caller->order_deadline(), now + k_look_again));
    }
    return flight->outcome;
  }

  const auto flight = std::make_shared<Flight>();
  flight_ = flight;
  // However the fetch ends, a fault or an exception included, the flight lands: its waiters
  // get its outcome (an error unless it was set) and the next call may fetch again.
  const ScopeGuard land([&] {
    if (!lock.owns_lock()) lock.lock();
    flight->landed = true;
    flight_.reset();
    landed_.notify_all();
  });
  lock.unlock();
  auto fetched = fetch_token(caller);
  lock.lock();
  if (fetched) {
    cache_ = CachedToken{fetched->access_token, clock_(), fetched->expires_in};
    flight->outcome = std::move(fetched->access_token);
    return flight->outcome;
  }
  flight->outcome = unexpected(std::move(fetched).error());
  // An order that ran out of time or lost its caller while fetching gave up, as it would have
  // while waiting for another call's fetch.
  if (caller != nullptr && !caller->order_may_leave()) return std::nullopt;
  return flight->outcome;
}

Result<TokenResponse, ClientError> TokenManager::fetch_token(const Caller* caller) {
  fault_point("token_fetch");
  // Without usable keys nothing is sent: the brokerage would only refuse them.
  auto provided = credentials_();
  if (!provided) return unexpected(ClientError::auth(std::move(provided).error()));
  const Credentials& credentials = *provided;
  if (credentials.app_key.empty() || credentials.app_secret_key.empty()) {
    return unexpected(
        ClientError::auth(std::string(missing_keys_text(MissingKeys::NothingStored))));
  }
  HttpRequest request;
  request.single_use_connection = true;  // one fetch is never two token requests
  request.url = join_url(base_url_, token_path);
  request.body = form_encode({{"grant_type", "client_credentials"},
                              {"appkey", credentials.app_key},
                              {"appsecretkey", credentials.app_secret_key},
                              {"scope", "oob"}});
  // An order's own fetch ends with the order's time; a caller that has gone still lets it run,
  // as other calls may be waiting for the same token.
  if (caller != nullptr) request.give_up_at = caller->order_deadline();
  auto response = http_.send(request);
  if (!response) return unexpected(ClientError::transport(std::move(response).error().description));
  if (response->status < 200 || response->status > 299) {
    return unexpected(ClientError::auth("토큰 발급 실패(HTTP " +
                                        status_text(static_cast<int>(response->status)) + ")"));
  }
  auto token = read_token_response(utf8_lossy(response->body));
  if (!token) return unexpected(ClientError::parse("토큰 응답 파싱 실패: " + token.error()));
  if (token->access_token.empty()) return unexpected(ClientError::auth("빈 access_token"));
  if (has_control_character(token->access_token)) {
    return unexpected(ClientError::auth("access_token에 제어 문자가 있어 쓸 수 없습니다"));
  }
  return std::move(*token);
}

}  // namespace tevra
