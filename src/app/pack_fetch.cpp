// The pet pack's downloads over the framework's HTTP GET: no redirect followed, one time-out for the whole request.
#include "app/pack_fetch.h"

#include "framework/http_get.h"

namespace app {

Fetch http_fetch(long timeout_seconds) {
  framework::init_http();
  return [timeout_seconds](const std::string& url, const std::vector<std::string>& headers,
                           const BodySink& sink) -> FetchResult {
    // Plain http only reaches a loopback address: the installer refuses any other before it asks.
    // A redirect is answered as a failure: the token must not follow it to another host.
    framework::HttpGetRequest request;
    request.url = url;
    request.headers = headers;
    request.allow_http = true;
    request.total_seconds = timeout_seconds;
    framework::HttpGetResult r = framework::http_get(
        request, [](std::optional<std::uint64_t>) { return true; },
        [&](std::string_view piece) { return sink(piece.data(), piece.size()); });
    if (!r.completed) return {false, r.status, r.error};
    return {true, r.status, {}};
  };
}

}  // namespace app
