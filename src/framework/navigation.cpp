/*
 * Sorts addresses by plain string tests, without looking anything up. Matching the own origin is
 * exact, while uri_scheme lowers ASCII letters so that the scheme tests ignore case. may_navigate
 * and opens_in_system are separate answers, and an address can fail both.
 */
#include "navigation.h"

#include <algorithm>

#include "bridge_script.h"

namespace framework {

namespace {

std::string uri_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string s(uri.substr(0, colon));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

bool is_own_origin(std::string_view uri) {
  // The slash must follow the origin, or a longer host that merely begins with it would match. The
  // size test keeps the index in range.
  return uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
         uri[kPageOrigin.size()] == '/';
}

bool may_navigate(std::string_view uri) { return is_own_origin(uri) || uri == "about:blank" || uri == "about:srcdoc"; }

bool opens_in_system(std::string_view uri) {
  std::string s = uri_scheme(uri);
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

bool is_loopback_http(std::string_view url) {
  // The scheme test comes first: once it holds, the text has at least 5 characters and substr(4,
  // 3) can't throw.
  if (uri_scheme(url) != "http" || url.substr(4, 3) != "://") return false;
  std::string rest(url.substr(7));
  for (char& c : rest)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view authority = std::string_view(rest).substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host == "localhost" || host == "[::1]") return true;
  // The digit test refuses names such as 127.example.com.
  return host.starts_with("127.") &&
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::string page_url(std::string_view path) { return std::string(kPageOrigin) + "/" + std::string(path); }

}  // namespace framework
