// The web engine's renderer switches: the ones a program with see-through windows keeps off, the
// painting a machine without a GPU needs, and the memory tuning of that painting.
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
//
// Painted that way, every frame of every view lives in the web process's malloc heap and in the
// software rasteriser's textures. Unless the environment already sets it, the processes keep two
// malloc arenas instead of up to eight per core (each painting thread otherwise fills an arena of
// its own): about 10 MB. Left as they are: malloc's threshold for mapping blocks on their own (a
// fixed 128 KiB gave freed tiles back, 30-40 MB, but mapping and clearing every tile anew made a
// list switch twice as slow) and the rasteriser's thread per core (with fewer, a long list's first
// scroll hitches).
std::vector<EnvChange> renderer_env(std::span<const WindowConfig> windows, const EnvLookup& lookup, bool gpu_device);

// What the variables `changes` touch held before: the environment programs started on the user's
// behalf get back, so that the engine's tuning stays the engine's.
std::vector<EnvChange> previous_env(std::span<const EnvChange> changes, const EnvLookup& lookup);

// `current` ("NAME=value" entries) with `changes` made: each changed name set to its value, or
// gone when it has none.
std::vector<std::string> environment_with(std::span<const std::string> current, std::span<const EnvChange> changes);

}  // namespace framework
