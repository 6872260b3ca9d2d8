/*
 * Computes edits to a list of environment variables without touching the process environment
 * itself. renderer_env picks the changes from the windows, the current values and the presence of
 * a GPU; previous_env records what those variables held, and environment_with applies either list
 * to "NAME=value" entries. previous_env needs a lookup that still sees the old values, so it has
 * to run before the changes take effect.
 */
#include "renderer_env.h"

#include <algorithm>
#include <cctype>

namespace framework {

namespace {

// The engine reads these as on unless they are "0".
bool switched_on(const EnvLookup& lookup, std::string_view name) {
  std::optional<std::string> v = lookup(name);
  // A variable set to an empty string counts as on.
  return v && *v != "0";
}

// The GL library reads its switches as booleans: 1, true, y, yes are on; anything else is off.
bool gl_switch_on(const EnvLookup& lookup, std::string_view name) {
  std::optional<std::string> v = lookup(name);
  if (!v) return false;
  std::string s;
  for (char c : *v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "1" || s == "true" || s == "y" || s == "yes";
}

}  // namespace

std::vector<EnvChange> renderer_env(std::span<const WindowConfig> windows, const EnvLookup& lookup, bool gpu_device) {
  std::vector<EnvChange> changes;
  if (std::any_of(windows.begin(), windows.end(), [](const WindowConfig& w) { return w.transparent; })) {
    if (switched_on(lookup, "WEBKIT_DISABLE_DMABUF_RENDERER")) {
      changes.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt});
      changes.push_back({"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"});
    }
    if (switched_on(lookup, "WEBKIT_DISABLE_COMPOSITING_MODE"))
      changes.push_back({"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt});
  }
  bool software_gl = !gpu_device || gl_switch_on(lookup, "LIBGL_ALWAYS_SOFTWARE");
  // Any existing value, even "0" or an empty one, keeps this default out.
  if (software_gl && !lookup("WEBKIT_SKIA_ENABLE_CPU_RENDERING"))
    changes.push_back({"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"});
  // Two malloc arenas: why, renderer_env.h.
  if (software_gl && !lookup("MALLOC_ARENA_MAX")) changes.push_back({"MALLOC_ARENA_MAX", "2"});
  return changes;
}

std::vector<std::string> environment_with(std::span<const std::string> current, std::span<const EnvChange> changes) {
  std::vector<std::string> env;
  for (const std::string& entry : current) {
    // An entry without '=' is taken whole as the name, since find then returns npos.
    std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (std::none_of(changes.begin(), changes.end(), [&](const EnvChange& c) { return c.name == name; }))
      env.push_back(entry);
  }
  for (const EnvChange& c : changes)
    if (c.value) env.push_back(c.name + "=" + *c.value);
  return env;
}

std::vector<EnvChange> previous_env(std::span<const EnvChange> changes, const EnvLookup& lookup) {
  std::vector<EnvChange> previous;
  // A variable that was unset is recorded without a value, so applying the list removes it again.
  for (const EnvChange& c : changes) previous.push_back({c.name, lookup(c.name)});
  return previous;
}

}  // namespace framework
