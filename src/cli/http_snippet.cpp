/*
 * Produces what HTTP mode shows its user: a random bearer token, a check that a token the user
 * chose can go into an Authorization header as it is, and the Python snippet that carries the
 * endpoint and token. snippet_text takes its wait from snippet_timeout and states
 * longest_order_call in the snippet's comment line.
 */
#include "cli/http_snippet.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "base/hex.h"
#include "base/text.h"
#include "core/caller.h"
#include "core/http_client.h"
#include "platform/platform.h"

namespace tevra::cli {

namespace {

// The text between the quotes of a Python string literal: a token the user chose may hold
// quotes or backslashes.
std::string python_string_content(std::string_view text) {
  // Puts a backslash before each double quote or backslash, so the text a"b comes out as a\"b;
  // every other character passes unchanged.
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

std::string generate_token() {
  std::array<uint32_t, 32> numbers;
  platform::random_bytes(std::span(reinterpret_cast<uint8_t*>(numbers.data()), sizeof(numbers)));
  std::string token;
  // Each random number gives one hex digit from its top four bits (n >> 28 is 0 to 15), so the 32
  // numbers give 32 digits.
  for (const uint32_t n : numbers) token.push_back(hex_digit(n >> 28));
  return token;
}

bool is_sendable_token(std::string_view token) {
  return token.size() >= min_token_length && token.size() <= max_token_length &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::chrono::seconds longest_order_call() {
  // The default client's overall limit is rounded up to whole seconds, so 1500 ms counts as 2 s,
  // and is added to the wait before an order leaves.
  return max_order_wait +
         std::chrono::ceil<std::chrono::seconds>(HttpClientOptions().overall_limit);
}

std::string snippet_text(std::string_view endpoint, std::string_view token) {
  const std::string timeout = std::to_string(snippet_timeout.count());
  // The SDK waits 5 s for an answer unless told otherwise, in two places.
  return "from agents.mcp import MCPServerStreamableHttp\n"
         "# 주문 한 번은 최대 " +
         std::to_string(longest_order_call().count()) +
         "초 걸립니다. SDK 기본값(5초)으로는 접수된 주문도 시간 초과로 보입니다.\n"
         "tevra = MCPServerStreamableHttp(\n"
         "    params={\"url\": \"" +
         python_string_content(endpoint) + "\", \"headers\": {\"Authorization\": \"Bearer " +
         python_string_content(token) + "\"}, \"timeout\": " + timeout +
         "},\n"
         "    client_session_timeout_seconds=" +
         timeout +
         ",\n"
         ")";
}

}  // namespace tevra::cli
