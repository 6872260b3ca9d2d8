#include "renderer_env.h"

#include <algorithm>

namespace framework {

namespace {

// The engine reads these as on unless they are "0".
bool switched_on(const EnvLookup& lookup, std::string_view name) {
  std::optional<std::string> v = lookup(name);
  return v && *v != "0";
}

}  // namespace

std::vector<EnvChange> composited_renderer_env(std::span<const WindowConfig> windows, const EnvLookup& lookup) {
  std::vector<EnvChange> changes;
  if (std::none_of(windows.begin(), windows.end(), [](const WindowConfig& w) { return w.transparent; })) return changes;
  if (switched_on(lookup, "WEBKIT_DISABLE_DMABUF_RENDERER")) {
    changes.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt});
    changes.push_back({"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"});
  }
  if (switched_on(lookup, "WEBKIT_DISABLE_COMPOSITING_MODE"))
    changes.push_back({"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt});
  return changes;
}

}  // namespace framework
