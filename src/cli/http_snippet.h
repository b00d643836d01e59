// What HTTP mode hands its user: the bearer token a client must send, and the ready-to-paste
// OpenAI Agents SDK snippet that sends it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tevra::cli {

// A bearer token must be sendable in an Authorization header as it is.
inline constexpr size_t min_token_length = 16;
inline constexpr size_t max_token_length = 256;

// 32 random lower-case hexadecimal digits.
std::string generate_token();

// True for 16 to 256 visible ASCII characters without blanks: a token that a client can send.
bool is_sendable_token(std::string_view token);

// The longest an order's tool call can take: it may wait for its turn before it leaves, then for
// the brokerage's answer.
std::chrono::seconds longest_order_call();

// How long the snippet's client waits for an answer, above longest_order_call: a client that gives
// up sooner reports an order the brokerage accepted as failed, and may send it again.
inline constexpr std::chrono::seconds snippet_timeout{60};

// The six-line OpenAI Agents SDK snippet, without a final line feed.
std::string snippet_text(std::string_view endpoint, std::string_view token);

}  // namespace tevra::cli
