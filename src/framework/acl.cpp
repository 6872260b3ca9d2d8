/*
 * Matches globs without recursion and builds the two grant checks on it: a window label paired
 * with an operation, and an address for the opener.
 */
#include "acl.h"

#include <algorithm>

namespace framework {

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // `*ab` on `aab`, the first `a` matches, `b` fails against the second `a`, `mark` moves to
      // 1, and `ab` then fits.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string check_operation(const Grant& grant, std::string_view label, std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  std::string refusal = "Command " + std::string(name) + " not allowed by ACL";
  if (!name.starts_with(prefix)) return refusal;
  std::string_view op = name.substr(prefix.size());
  bool window_ok =
      std::any_of(grant.windows.begin(), grant.windows.end(), [&](std::string_view w) { return glob_match(w, label); });
  bool op_ok = std::find(grant.operations.begin(), grant.operations.end(), op) != grant.operations.end();
  return window_ok && op_ok ? std::string() : refusal;
}

bool url_allowed(const Grant& grant, std::string_view url) {
  return std::any_of(grant.opener_urls.begin(), grant.opener_urls.end(),
                     [&](std::string_view g) { return glob_match(g, url); });
}

}  // namespace framework
