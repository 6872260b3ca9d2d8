// The web engine's renderer switches: the ones a program with see-through windows keeps off, and
// the painting a machine without a GPU needs.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"

namespace framework {

// One change to the process environment: `value` set, or the variable removed when it is empty.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const EnvChange&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The engine draws a view without compositing into one kept bitmap and lays each update over it, so
// what a clear view showed before stays; only its compositing renderer starts each frame from
// clear. When a window is transparent, the switches that turn that renderer off are taken away;
// frames kept out of GPU buffers go through shared memory instead.
//
// Without a GPU (no render device, or software GL forced) the engine would still paint through
// GL on the software rasteriser, at twice the memory and a fraction of the speed of its own CPU
// painter; it is told to paint on the CPU unless the environment already says how to paint.
std::vector<EnvChange> renderer_env(std::span<const WindowConfig> windows, const EnvLookup& lookup, bool gpu_device);

}  // namespace framework
