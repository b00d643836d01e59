// Text rules shared by every layer: Unicode white space, UTF-8 validity, header-safe bytes.
#pragma once

#include <string>
#include <string_view>

namespace tevra {

// Removes leading and trailing Unicode white space (the White_Space property) from UTF-8 text.
std::string_view trim_unicode(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, replacing every invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when every byte is a visible ASCII character (0x20 to 0x7E) or a tab.
bool is_visible_ascii(std::string_view text);

std::string ascii_lower(std::string_view text);

// What a log line may quote from input: at most this many bytes of it.
inline constexpr size_t max_quoted_bytes = 200;

// The text unchanged when it fits in `limit` bytes; otherwise its longest prefix of whole UTF-8
// characters within `limit` bytes followed by cut_marker.
std::string cut_quote(std::string_view text, size_t limit = max_quoted_bytes);
inline constexpr std::string_view cut_marker = "…(잘림)";

}  // namespace tevra
