// The libcurl functions the HTTPS client uses, reached through one table. Where libcurl is a
// shared library it is loaded on first use, so that a process that never sends a request (or
// has not sent one yet) does not pay for loading it and its thirty dependencies at start.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tevra {

struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
};

// Runs curl_global_init once the table is filled; false with `error` set when it fails, in which
// case libcurl must not be used.
inline bool initialise(const CurlApi& api, std::string& error) {
  const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code == CURLE_OK) return true;
  error = std::string("curl_global_init: ") + api.easy_strerror(code);
  return false;
}

// The table with libcurl initialised, or nothing with `error` set when libcurl cannot be loaded.
// Thread-safe; the work is done once per process.
const CurlApi* curl_api(std::string& error);

}  // namespace tevra
