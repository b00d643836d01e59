// UTF-8 and the UTF-16 of Windows' wide-character calls; shared by the Windows files of the
// platform layer.
#pragma once

#include <string>
#include <string_view>

namespace tevra::platform {

std::wstring widen(std::string_view text);
// Unpaired surrogates become U+FFFD, as the conversion does by default.
std::string narrow(std::wstring_view text);

}  // namespace tevra::platform
