// The HTTP GET over libcurl.
#include "framework/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace framework {

namespace {

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Shared between http_get and on_data for one transfer. The callbacks are borrowed from http_get's
// arguments, so it must not outlive that call.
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

// Marks the headers as told before calling out, so on_length runs at most once. libcurl reports -1
// for an unknown length, which becomes nullopt.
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
  // Claiming the bytes as consumed drops them and lets the transfer finish normally with its
  // status.
  if (!success(t->handle)) return n;  // an error page is not the answer
  // on_length comes before the first on_body, and a refusal by it skips on_body.
  if ((!t->headers_told && !tell_length(*t)) || !(*t->on_body)(std::string_view(data, n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

void init_http() {
  // http_get comes through here as well, so an earlier call is not required for correctness on one
  // thread.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpGetResult http_get(const HttpGetRequest& request,
                       const std::function<bool(std::optional<std::uint64_t>)>& on_length,
                       const std::function<bool(std::string_view)>& on_body) {
  init_http();
  std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
  if (!h) return {false, 0, "cannot start an HTTP client", false};
  std::unique_ptr<curl_slist, ListFree> list;
  for (const auto& line : request.headers) {
    // Returns the list's head, or null with the old list untouched and still owned by `list`. On
    // success the old pointer is released before the reset, which would otherwise free nodes still
    // in use.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return {false, 0, "out of memory", false};
    (void)list.release();
    list.reset(next);
  }
  char detail[CURL_ERROR_SIZE] = {0};
  Transfer t{h.get(), &on_length, &on_body};
  curl_easy_setopt(h.get(), CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, request.allow_http ? "http,https" : "https");
  if (request.follow_redirects) {
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 5L);
    // Holds even with allow_http: a plain http address may be asked directly but not reached
    // through a redirect.
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (list) curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list.get());
  if (request.connect_seconds > 0) curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, request.connect_seconds);
  if (request.total_seconds > 0) curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, request.total_seconds);
  if (request.stall_seconds > 0) {
    // Less than one byte per second over stall_seconds ends the transfer, so a slow but moving
    // download goes on.
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  }
  // Keeps libcurl from using signals for timeouts, which would be unsuitable with several threads.
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(h.get());
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  // Tested before rc, because a stop from on_data also makes curl_easy_perform return an error.
  if (t.stopped) return {false, status, "transfer stopped", true};
  if (rc != CURLE_OK) return {false, status, detail[0] ? detail : curl_easy_strerror(rc), false};
  // An empty body still has its headers.
  if (success(h.get()) && !t.headers_told && !tell_length(t)) return {false, status, "transfer stopped", true};
  // Reached with a 404 too; callers have to look at the status.
  return {true, status, {}, false};
}

}  // namespace framework
