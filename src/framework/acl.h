// Which framework operations a window's page may call, and which addresses the opener may open.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace framework {

struct Grant {
  // "module|command" names, e.g. "window|set_size".
  std::span<const std::string_view> operations;
  // Window-label globs the operations are granted to.
  std::span<const std::string_view> windows;
  // URL globs the opener may hand to the system.
  std::span<const std::string_view> opener_urls;
};

// `*` matches any run of characters; everything else matches itself, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// The refusal text for an operation the grant does not cover for `label`, or empty when allowed.
// `name` is the full "plugin:module|command" name.
std::string check_operation(const Grant& grant, std::string_view label, std::string_view name);

bool url_allowed(const Grant& grant, std::string_view url);

}  // namespace framework
