// The updater's HTTP client: certificates and host names checked, time-outs so a stalled server
// cannot hold a check or a download forever.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "framework/updater_operations.h"

namespace framework {

namespace {

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct Transfer {
  CURL* handle;
  const std::function<bool(std::optional<std::uint64_t>)>* on_length;
  const std::function<bool(std::string_view)>* on_body;
  bool headers_told = false;
  bool stopped = false;
};

bool success(CURL* h) {
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

bool tell_length(Transfer& t) {
  t.headers_told = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> announced;
  if (length >= 0) announced = static_cast<std::uint64_t>(length);
  return (*t.on_length)(announced);
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!success(t->handle)) return n;  // an error page is not the answer
  if ((!t->headers_told && !tell_length(*t)) || !(*t->on_body)(std::string_view(data, n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

class CurlHttp final : public HttpClient {
 public:
  CurlHttp(bool allow_loopback_http, HttpTimeouts timeouts) : allow_http_(allow_loopback_http), timeouts_(timeouts) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  HttpResult get(const std::string& url, HttpPurpose purpose,
                 const std::function<bool(std::optional<std::uint64_t>)>& on_length,
                 const std::function<bool(std::string_view)>& on_body) override {
    std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
    if (!h) return {false, 0, "cannot start an HTTP client", false};
    char detail[CURL_ERROR_SIZE] = {0};
    Transfer t{h.get(), &on_length, &on_body};
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    // The address was checked before; plain http is only ever let through to this machine.
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, allow_http_ ? "http,https" : "https");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, timeouts_.connect_seconds);
    if (purpose == HttpPurpose::Check) {
      curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, timeouts_.check_seconds);
    } else {
      // A download may take long, but not stand still.
      curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, timeouts_.stall_seconds);
    }
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(h.get());
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (t.stopped) return {false, status, "transfer stopped", false};
    if (rc != CURLE_OK) return {false, status, detail[0] ? detail : curl_easy_strerror(rc), true};
    // An empty body still has its headers.
    if (success(h.get()) && !t.headers_told && !tell_length(t)) return {false, status, "transfer stopped", false};
    return {true, status, {}, false};
  }

 private:
  bool allow_http_;
  HttpTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<HttpClient> make_updater_http(bool allow_loopback_http, HttpTimeouts timeouts) {
  return std::make_unique<CurlHttp>(allow_loopback_http, timeouts);
}

}  // namespace framework
