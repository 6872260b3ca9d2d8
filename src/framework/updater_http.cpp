// The updater's HTTP client: certificates and host names checked, time-outs so a stalled server
// cannot hold a check or a download forever.
#include <memory>

#include "framework/http_get.h"
#include "framework/updater_operations.h"

namespace framework {

namespace {

class UpdaterHttp final : public HttpClient {
 public:
  UpdaterHttp(bool allow_loopback_http, HttpTimeouts timeouts) : allow_http_(allow_loopback_http), timeouts_(timeouts) {
    init_http();
  }

  HttpResult get(const std::string& url, HttpPurpose purpose,
                 const std::function<bool(std::optional<std::uint64_t>)>& on_length,
                 const std::function<bool(std::string_view)>& on_body) override {
    // The address was checked before; plain http is only ever let through to this machine.
    HttpGetRequest request;
    request.url = url;
    request.allow_http = allow_http_;
    request.follow_redirects = true;
    request.connect_seconds = timeouts_.connect_seconds;
    if (purpose == HttpPurpose::Check)
      request.total_seconds = timeouts_.check_seconds;
    else  // a download may take long, but not stand still
      request.stall_seconds = timeouts_.stall_seconds;
    HttpGetResult r = http_get(request, on_length, on_body);
    if (r.stopped) return {false, r.status, r.error, false};
    if (!r.completed) return {false, r.status, r.error, true};
    return {true, r.status, {}, false};
  }

 private:
  bool allow_http_;
  HttpTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<HttpClient> make_updater_http(bool allow_loopback_http, HttpTimeouts timeouts) {
  return std::make_unique<UpdaterHttp>(allow_loopback_http, timeouts);
}

}  // namespace framework
