#include "navigation.h"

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
  return uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
         uri[kPageOrigin.size()] == '/';
}

bool may_navigate(std::string_view uri) { return is_own_origin(uri) || uri == "about:blank" || uri == "about:srcdoc"; }

bool opens_in_system(std::string_view uri) {
  std::string s = uri_scheme(uri);
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

std::string page_url(std::string_view path) { return std::string(kPageOrigin) + "/" + std::string(path); }

}  // namespace framework
