#include "core/http_client.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/curl_api.h"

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

// libcurl leaves out a header written "name:" with nothing after the colon; "name;" is its
// syntax for a header whose value is empty.
std::string header_line(const HttpHeader& header) {
  return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

// What the callbacks of one exchange share with send(). The callbacks run inside libcurl's C
// frames, so they never throw: a failure is recorded here and reported through their return
// value, which makes libcurl abort the transfer.
struct Exchange {
  HttpResponse response;
  uint64_t max_body = 0;
  bool connected = false;  // the connection was made and the request was about to go out
  bool too_large = false;
  bool out_of_memory = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (exchange.response.body.size() + n > exchange.max_body) {
    exchange.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    exchange.response.body.append(data, n);
  } catch (...) {
    exchange.out_of_memory = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  auto& headers = exchange.response.headers;
  std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/")) {
      headers.clear();  // a new response (after 100 Continue) starts over
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
  } catch (...) {
    exchange.out_of_memory = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// Called once the connection (and its TLS session) stands, right before the request is sent:
// a failure before this call is a request that never left.
int on_connected(void* user, char*, char*, int, int) noexcept {
  static_cast<Exchange*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// Sets options one after another and remembers the first that libcurl refused: a request must
// not go out without its limits, its certificate checks or its single-use connection.
class OptionSetter {
 public:
  OptionSetter(const CurlApi& curl, CURL* handle) : curl_(curl), handle_(handle) {}

  template <typename Value>
  OptionSetter& set(CURLoption option, Value value, const char* name) {
    if (failure_.empty()) {
      const CURLcode code = curl_.easy_setopt(handle_, option, value);
      if (code != CURLE_OK) failure_ = std::string(name) + ": " + curl_.easy_strerror(code);
    }
    return *this;
  }

  const std::string& failure() const { return failure_; }

 private:
  const CurlApi& curl_;
  CURL* handle_;
  std::string failure_;
};

HttpFailure not_sent(std::string description) { return {true, std::move(description)}; }

// A limit of the client, shortened to what is left until `give_up_at`; never zero, which would
// mean no limit at all.
std::chrono::milliseconds limit_until(std::chrono::milliseconds limit,
                                      const std::optional<Instant>& give_up_at) {
  if (!give_up_at) return limit;
  const auto left =
      std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*give_up_at - steady_now()),
               std::chrono::milliseconds(1));
  return limit.count() <= 0 ? left : std::min(limit, left);
}

std::chrono::milliseconds connect_wait(const HttpClientOptions& options) {
  const auto connect = options.connect_limit, overall = options.overall_limit;
  if (connect.count() <= 0) return overall;
  if (overall.count() <= 0) return connect;
  return std::min(connect, overall);
}

std::string failure_text(const Exchange& exchange, CURLcode code, const char* curl_words,
                         const HttpClientOptions& options) {
  if (exchange.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return "응답이 너무 큽니다: " + size_text(options.max_body_bytes) +
           "를 넘어 받기를 중단했습니다";
  }
  if (exchange.out_of_memory) return "out of memory";
  if (code == CURLE_OPERATION_TIMEDOUT) {
    if (!exchange.connected) {
      return "연결 시간 초과: " + seconds_text(connect_wait(options)) +
             " 안에 서버에 연결하지 못했습니다";
    }
    return "응답 시간 초과: " + seconds_text(options.overall_limit) +
           " 안에 서버의 응답을 다 받지 못했습니다";
  }
  return curl_words;
}

}  // namespace

std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.ends_with('0')) fraction.pop_back();
    text += "." + fraction;
  }
  return text + "초";
}

std::string size_text(uint64_t bytes) {
  constexpr uint64_t kib = 1024, mib = 1024 * 1024;
  if (bytes != 0 && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes != 0 && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " 바이트";
}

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

  explicit Pool(const CurlApi& api) : curl(api) {}

  // The pool, or nothing with `error` set when libcurl cannot share what it should.
  static std::unique_ptr<Pool> create(const CurlApi& api, std::string& error) {
    auto pool = std::make_unique<Pool>(api);
    pool->share.reset(api.share_init());
    if (!pool->share) {
      error = "HTTP 클라이언트 준비 실패: curl_share_init";
      return nullptr;
    }
    CURLSH* share = pool->share.get();
    const bool shared =
        api.share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
        api.share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
        api.share_setopt(share, CURLSHOPT_USERDATA, pool.get()) == CURLSHE_OK &&
        api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!shared) {
      error = "HTTP 클라이언트 준비 실패: curl_share_setopt";
      return nullptr;
    }
    return pool;
  }

  // Called from libcurl: an exception cannot be reported from here, so a failing lock ends the
  // process (noexcept) instead of unwinding through libcurl's frames or running unlocked.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    static_cast<Pool*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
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

Result<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
  // libcurl and the pool are set up by the first request, not at start.
  std::call_once(pool_once_, [this] {
    if (const CurlApi* api = curl_api(load_error_)) pool_ = Pool::create(*api, load_error_);
  });
  if (!pool_) return unexpected(not_sent(load_error_));
  const CurlApi& curl = pool_->curl;
  Easy easy = pool_->borrow();
  if (!easy) return unexpected(not_sent("HTTP 핸들을 만들 수 없습니다"));
  CURL* h = easy.get();
  curl.easy_reset(h);

  Exchange exchange;
  exchange.max_body = options_.max_body_bytes;
  HttpClientOptions limits = options_;
  limits.connect_limit = limit_until(options_.connect_limit, request.give_up_at);
  limits.overall_limit = limit_until(options_.overall_limit, request.give_up_at);
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  Slist headers;
  for (const auto& header : request.headers) {
    if (!append_line(headers, header_line(header))) return unexpected(not_sent("out of memory"));
  }
  // libcurl would otherwise ask the server to confirm larger bodies before sending them.
  if (!append_line(headers, "Expect:")) return unexpected(not_sent("out of memory"));

  OptionSetter options(curl, h);
  options.set(CURLOPT_SHARE, pool_->share.get(), "CURLOPT_SHARE")
      .set(CURLOPT_URL, request.url.c_str(), "CURLOPT_URL")
      .set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR")
      .set(CURLOPT_SSL_VERIFYPEER, 1L, "CURLOPT_SSL_VERIFYPEER")
      .set(CURLOPT_SSL_VERIFYHOST, 2L, "CURLOPT_SSL_VERIFYHOST")
      .set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL")
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_limit.count()),
           "CURLOPT_CONNECTTIMEOUT_MS")
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.overall_limit.count()),
           "CURLOPT_TIMEOUT_MS")
      .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body_bytes),
           "CURLOPT_MAXFILESIZE_LARGE")
      .set(CURLOPT_ERRORBUFFER, error_buffer.data(), "CURLOPT_ERRORBUFFER")
      .set(CURLOPT_HTTPHEADER, headers.get(), "CURLOPT_HTTPHEADER")
      .set(CURLOPT_WRITEFUNCTION, &on_body, "CURLOPT_WRITEFUNCTION")
      .set(CURLOPT_WRITEDATA, &exchange, "CURLOPT_WRITEDATA")
      .set(CURLOPT_HEADERFUNCTION, &on_header, "CURLOPT_HEADERFUNCTION")
      .set(CURLOPT_HEADERDATA, &exchange, "CURLOPT_HEADERDATA")
      .set(CURLOPT_PREREQFUNCTION, &on_connected, "CURLOPT_PREREQFUNCTION")
      .set(CURLOPT_PREREQDATA, &exchange, "CURLOPT_PREREQDATA");
  if (request.method == HttpRequest::Method::Post) {
    options.set(CURLOPT_POST, 1L, "CURLOPT_POST")
        .set(CURLOPT_POSTFIELDS, request.body.data(), "CURLOPT_POSTFIELDS")
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()),
             "CURLOPT_POSTFIELDSIZE_LARGE");
  }
  if (request.single_use_connection) {
    // libcurl sends a request again by itself when a reused connection dies before the answer,
    // or when an HTTP/2 stream is refused; a new HTTP/1.1 connection closed afterwards leaves it
    // neither case.
    options.set(CURLOPT_FRESH_CONNECT, 1L, "CURLOPT_FRESH_CONNECT")
        .set(CURLOPT_FORBID_REUSE, 1L, "CURLOPT_FORBID_REUSE")
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1),
             "CURLOPT_HTTP_VERSION");
  }
  if (options_.ca_file) options.set(CURLOPT_CAINFO, options_.ca_file->c_str(), "CURLOPT_CAINFO");
  if (!options.failure().empty()) {
    return unexpected(not_sent("HTTP 요청을 준비하지 못했습니다(" + options.failure() + ")"));
  }

  const CURLcode code = curl.easy_perform(h);
  if (code != CURLE_OK) {
    const char* words = error_buffer[0] != '\0' ? error_buffer.data() : curl.easy_strerror(code);
    // A failed handle may hold a broken connection; it is not reused.
    return unexpected(
        HttpFailure{!exchange.connected, failure_text(exchange, code, words, limits)});
  }
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  pool_->give_back(std::move(easy));
  return std::move(exchange.response);
}

}  // namespace tevra
