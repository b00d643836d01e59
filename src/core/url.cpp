/*
 * Builds form bodies and request URLs from text pieces. form_encode joins name=value pairs with
 * '&', in the order given, and encodes each name and value byte by byte through
 * append_form_encoded.
 */
#include "core/url.h"

#include "base/hex.h"

namespace tevra {

namespace {

bool form_safe(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '*' || ch == '-' || ch == '.' || ch == '_';
}

void append_form_encoded(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (form_safe(ch)) {
      out.push_back(c);
    } else if (ch == ' ') {
      // Spaces become '+', and every other byte outside letters, digits and *-._ becomes '%' and
      // its hex in upper case, each UTF-8 byte on its own: "a b/é" gives "a+b%2F%C3%A9".
      out.push_back('+');
    } else {
      out.push_back('%');
      append_hex(out, ch, HexCase::Upper);
    }
  }
}

}  // namespace

std::string form_encode(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    append_form_encoded(out, name);
    out.push_back('=');
    append_form_encoded(out, value);
  }
  return out;
}

std::string join_url(std::string_view base_url, std::string_view path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string url(base_url);
  url += path;
  return url;
}

}  // namespace tevra
