// One HTTP GET over the network, for the framework's clients and the program's: certificates and host
// names checked, bounded in time, the body handed over as it arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct HttpGetRequest {
  std::string url;
  std::vector<std::string> headers;  // whole header lines
  // Plain http as well as https; the caller has checked that such an address is this machine's.
  bool allow_http = false;
  // Up to five redirects, each only to https; without it a redirect is the answer.
  bool follow_redirects = false;
  long connect_seconds = 0;  // for the connection alone; 0: the library's own limit
  long total_seconds = 0;    // for the whole transfer; 0: none
  long stall_seconds = 0;    // a transfer that stands still this long ends; 0: none
};

struct HttpGetResult {
  bool completed = false;  // the transfer completed, whatever the status
  long status = 0;         // the HTTP status, 0 when none came
  std::string error;       // why the transfer did not complete
  bool stopped = false;    // one of the callbacks stopped it
};

// Starts the HTTP library; the clients call it on the main thread before any transfer runs.
void init_http();

// For a 2xx answer `on_length` is called once the headers are in (with the announced length, if any),
// then `on_body` with each piece of the body; either returning false stops the transfer. Bodies of
// other answers are dropped.
HttpGetResult http_get(const HttpGetRequest& request,
                       const std::function<bool(std::optional<std::uint64_t>)>& on_length,
                       const std::function<bool(std::string_view)>& on_body);

}  // namespace framework
