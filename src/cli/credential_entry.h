// Getting the user's keys for this run: from the credential store, or by asking once.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/credentials.h"

namespace tevra::cli {

// Loads the stored pair. When there is none: with asking forbidden, fails with
// "저장된 키 없음: " + the reason; with asking allowed, asks (dialog at a console, else the
// console prompts), saves what was typed and returns it even when saving failed.
Result<Credentials, std::string> obtain_credentials(bool may_ask);

struct TypedCredentials {
  Credentials credentials;
  std::string_view saved_line;  // what to print once they are stored: names the dialog or not
};

// Asks for both keys, whatever is stored: the dialog at a console; when it cannot be shown, is
// cancelled or left with an empty field, `intro` and the two console prompts (the App Secret Key
// unechoed). Fails with "App Key와 App Secret Key를 모두 입력해야 합니다." when a typed value
// is not a usable_key after trimming (empty, not valid UTF-8, a control or invisible character),
// which the dialog's fields count as empty. Saves nothing.
Result<TypedCredentials, std::string> ask_credentials(std::string_view intro);

}  // namespace tevra::cli
