// Which addresses a view may show itself, and which go to the system's handler instead.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// An address on the page origin: "tidlo://localhost/" and below.
bool is_own_origin(std::string_view uri);

// What a view may navigate to: its own origin, and the empty documents.
bool may_navigate(std::string_view uri);

// Links the system opens for the page: http, https, mailto and tel, whatever the scheme's case.
bool opens_in_system(std::string_view uri);

// Whether `url` is plain http to this machine (127.x.x.x, [::1] or localhost), whatever its case.
bool is_loopback_http(std::string_view url);

// The address of `path` (as a window's configuration names its page) on the page origin.
std::string page_url(std::string_view path);

}  // namespace framework
