#include "app/pack_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace app {

namespace {

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* handle;
  const BodySink* sink;
  bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return n;  // an error page is not the file
  if (!(*t->sink)(data, n)) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

std::string error_text(CURLcode code, const char* detail) {
  return detail[0] ? std::string(detail) : std::string(curl_easy_strerror(code));
}

}  // namespace

Fetch http_fetch(long timeout_seconds) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return [timeout_seconds](const std::string& url, const std::vector<std::string>& headers,
                           const BodySink& sink) -> FetchResult {
    std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
    if (!h) return {false, 0, "cannot start an HTTP client"};
    std::unique_ptr<curl_slist, ListFree> list;
    for (const auto& line : headers) {
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (!next) return {false, 0, "out of memory"};
      (void)list.release();
      list.reset(next);
    }
    char detail[CURL_ERROR_SIZE] = {0};
    Transfer t{h.get(), &sink};
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is answered as a failure: the token must not follow it to another host.
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(h.get());
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) return {false, status, t.stopped ? "transfer stopped" : error_text(rc, detail)};
    return {true, status, {}};
  };
}

}  // namespace app
