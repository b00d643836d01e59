#include "core/http_client.h"

#include <array>

#include "core/curl_api.h"
#include "core/text.h"

namespace tevra {

namespace {

// The table of a libcurl already loaded: handles exist only after a successful load.
const CurlApi& loaded() {
  std::string ignored;
  return *curl_api(ignored);
}

struct EasyDeleter {
  void operator()(CURL* handle) const { loaded().easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
  void operator()(CURLSH* handle) const { loaded().share_cleanup(handle); }
};
using Share = std::unique_ptr<CURLSH, ShareDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { loaded().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends a header line; the list keeps its head, or is created by the first line.
bool append_line(Slist& list, const std::string& line) {
  curl_slist* head = loaded().slist_append(list.get(), line.c_str());
  if (head == nullptr) return false;
  (void)list.release();
  list.reset(head);
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::vector<HttpHeader>*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers->clear();  // a new response (after 100 Continue) starts over
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
      value.remove_suffix(1);
    }
    headers->push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& h : headers) {
    if (ascii_lower(h.name) == wanted) return h.value;
  }
  return std::nullopt;
}

// Idle easy handles keep their connections open between requests. libcurl cannot share one
// connection cache between handles used at the same time, so each request borrows its own handle;
// name resolutions and TLS sessions are shared through the share handle.
struct HttpClient::Pool {
  const CurlApi& curl;
  std::mutex idle_mutex;
  std::vector<Easy> idle;
  Share share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  explicit Pool(const CurlApi& api) : curl(api), share(api.share_init()) {
    curl.share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl.share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl.share_setopt(share.get(), CURLSHOPT_USERDATA, this);
    curl.share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl.share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->share_locks[data].unlock();
  }

  Easy borrow() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        Easy handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return Easy(curl.easy_init());
  }

  void give_back(Easy handle) {
    std::lock_guard lock(idle_mutex);
    idle.push_back(std::move(handle));
  }

  ~Pool() {
    idle.clear();  // the easy handles go before the share handle they use
  }
};

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

HttpClient::~HttpClient() = default;

Result<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) {
  // libcurl and the pool are set up by the first request, not at start.
  std::call_once(pool_once_, [this] {
    if (const CurlApi* api = curl_api(load_error_)) pool_ = std::make_unique<Pool>(*api);
  });
  if (!pool_) return unexpected(load_error_);
  const CurlApi& curl = pool_->curl;
  Easy easy = pool_->borrow();
  if (!easy) return unexpected(std::string("failed to create an HTTP handle"));
  CURL* h = easy.get();
  curl.easy_reset(h);

  HttpResponse response;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  Slist headers;
  for (const auto& header : request.headers) {
    if (!append_line(headers, header.name + ": " + header.value)) {
      return unexpected(std::string("out of memory"));
    }
  }
  // libcurl would otherwise ask the server to confirm larger bodies before sending them.
  (void)append_line(headers, "Expect:");

  curl.easy_setopt(h, CURLOPT_SHARE, pool_->share.get());
  curl.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.method == HttpRequest::Method::Post) {
    curl.easy_setopt(h, CURLOPT_POST, 1L);
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (request.timeout.count() > 0) {
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (options_.ca_file) curl.easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());

  const CURLcode code = curl.easy_perform(h);
  if (code != CURLE_OK) {
    std::string description =
        error_buffer[0] != '\0' ? error_buffer.data() : curl.easy_strerror(code);
    // A failed handle may hold a broken connection; it is not reused.
    return unexpected(std::move(description));
  }
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  pool_->give_back(std::move(easy));
  return response;
}

}  // namespace tevra
