// libcurl as a shared library, loaded on first use.
#include <mutex>

#include "core/curl_api.h"
#include "platform/platform.h"

namespace tevra {

namespace {

constexpr const char* k_library = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& slot, std::string& error) {
  void* symbol = platform::library_symbol(library, name);
  if (symbol == nullptr) {
    error = std::string(k_library) + ": " + name + " not found";
    return false;
  }
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

const CurlApi* curl_api(std::string& error) {
  static CurlApi api;
  static std::string load_error;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = platform::load_library(k_library, load_error);
    if (library == nullptr) return;
    loaded = resolve(library, "curl_global_init", api.global_init, load_error) &&
             resolve(library, "curl_easy_init", api.easy_init, load_error) &&
             resolve(library, "curl_easy_cleanup", api.easy_cleanup, load_error) &&
             resolve(library, "curl_easy_reset", api.easy_reset, load_error) &&
             resolve(library, "curl_easy_setopt", api.easy_setopt, load_error) &&
             resolve(library, "curl_easy_perform", api.easy_perform, load_error) &&
             resolve(library, "curl_easy_getinfo", api.easy_getinfo, load_error) &&
             resolve(library, "curl_easy_strerror", api.easy_strerror, load_error) &&
             resolve(library, "curl_slist_append", api.slist_append, load_error) &&
             resolve(library, "curl_slist_free_all", api.slist_free_all, load_error) &&
             resolve(library, "curl_share_init", api.share_init, load_error) &&
             resolve(library, "curl_share_setopt", api.share_setopt, load_error) &&
             resolve(library, "curl_share_cleanup", api.share_cleanup, load_error);
    if (loaded) loaded = initialise(api, load_error);
  });
  if (!loaded) {
    error = load_error;
    return nullptr;
  }
  return &api;
}

}  // namespace tevra
