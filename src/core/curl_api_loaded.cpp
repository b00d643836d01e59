// libcurl as a shared library, loaded on first use.
#include <mutex>

#include "core/curl_api.h"
#include "platform/platform.h"

namespace tevra {

// Resolves every function from the shared library once under call_once. If the library or any
// symbol is missing, the loader's error is stored and curl_global_init is skipped, so a
// half-filled table is never handed out.
const CurlApi* curl_api(std::string& error) {
  static CurlApi api;
  static std::string load_error;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    platform::FunctionLoader load("libcurl.so.4");
    load.get("curl_global_init", api.global_init)
        .get("curl_easy_init", api.easy_init)
        .get("curl_easy_cleanup", api.easy_cleanup)
        .get("curl_easy_reset", api.easy_reset)
        .get("curl_easy_setopt", api.easy_setopt)
        .get("curl_easy_perform", api.easy_perform)
        .get("curl_easy_getinfo", api.easy_getinfo)
        .get("curl_easy_strerror", api.easy_strerror)
        .get("curl_slist_append", api.slist_append)
        .get("curl_slist_free_all", api.slist_free_all)
        .get("curl_share_init", api.share_init)
        .get("curl_share_setopt", api.share_setopt)
        .get("curl_share_cleanup", api.share_cleanup);
    // result() gives the outcome of the whole chain of lookups, so a failure need only be checked
    // once here rather than after each get.
    if (auto found = load.result(); !found) {
      load_error = std::move(found).error();
      return;
    }
    loaded = initialise(api, load_error);
  });
  // loaded stays false after a failed load or a failed initialisation. Each later call copies the
  // stored error and returns null, without trying again.
  if (!loaded) {
    error = load_error;
    return nullptr;
  }
  return &api;
}

}  // namespace tevra
