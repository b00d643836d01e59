// Getting the user's keys for this run: from the credential store, or by asking once.
#pragma once

#include <string>

#include "core/credentials.h"
#include "core/result.h"

namespace tevra::cli {

// Loads the stored pair. When there is none: with asking forbidden, fails with
// "저장된 키 없음: " + the reason; with asking allowed, asks (dialog at a console, else the
// console prompts), saves what was typed and returns it even when saving failed.
Result<Credentials, std::string> obtain_credentials(bool may_ask);

}  // namespace tevra::cli
