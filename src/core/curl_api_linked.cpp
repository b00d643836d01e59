// libcurl linked into the executable (the static Windows build).
#include <mutex>

#include "core/curl_api.h"

namespace tevra {

// The table points straight at the linked functions. call_once runs curl_global_init only once
// across threads and keeps its failure text, so every later call gets the same null and error.
const CurlApi* curl_api(std::string& error) {
  static const CurlApi api = {
      &curl_global_init,   &curl_easy_init,      &curl_easy_cleanup, &curl_easy_reset,
      &curl_easy_setopt,   &curl_easy_perform,   &curl_easy_getinfo, &curl_easy_strerror,
      &curl_slist_append,  &curl_slist_free_all, &curl_share_init,   &curl_share_setopt,
      &curl_share_cleanup,
  };
  static std::string init_error;
  static bool ready = false;
  static std::once_flag once;
  std::call_once(once, [] { ready = initialise(api, init_error); });
  if (!ready) {
    error = init_error;
    return nullptr;
  }
  return &api;
}

}  // namespace tevra
