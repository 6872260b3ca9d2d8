// The renderer switches a program with a transparent window takes out of its environment, the CPU
// painting it asks for on a machine without a GPU with that painting's memory tuning, and the
// environment it gives back to the programs it starts.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "framework/renderer_env.h"

namespace {

using framework::EnvChange;
using framework::EnvLookup;
using framework::WindowConfig;

WindowConfig window(bool transparent) {
  WindowConfig w;
  w.transparent = transparent;
  return w;
}
// Transparency is the only window property these cases vary: one see-through window in the list is
// enough to bring on the renderer changes, even beside an opaque one.
const WindowConfig kPlain = window(false);
const WindowConfig kClear = window(true);

struct Case {
  const char* what;
  std::vector<WindowConfig> windows;
  std::map<std::string, std::string> env;
  // Compared as a vector, so the order of the changes counts: the dma-buf pair, then compositing,
  // CPU painting and last the arena limit.
  std::vector<EnvChange> changes;
  // Cases that leave this out run as on a machine with a GPU; only those that end in `false` test
  // the path without one.
  bool gpu = true;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.what; }

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so "0 leaves it
  // on" turns into "0_leaves_it_on". The descriptions have to stay distinct after this
  // replacement. The cast matters because `std::isalnum` is undefined for negative `char` values.
  for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// An empty optional means that the variable is removed, which is not the same as setting it to an
// empty string.
const EnvChange kKeepDmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt};
const EnvChange kSharedMemory{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"};
const EnvChange kKeepCompositing{"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt};
const EnvChange kCpuPainting{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"};
const EnvChange kTwoArenas{"MALLOC_ARENA_MAX", "2"};

// The arena limit goes last, after any renderer changes. `with_tuning({})` gives the limit alone,
// for when the painter is already chosen.
std::vector<EnvChange> with_tuning(std::vector<EnvChange> changes) {
  changes.push_back(kTwoArenas);
  return changes;
}

EnvLookup lookup_in(const std::map<std::string, std::string>& env) {
  // The lambda holds a reference to the map, so the map must outlive the lookup. It tells a
  // missing name (no value) from a name set to an empty string, and several cases depend on that
  // difference.
  return [&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

class RendererEnv : public testing::TestWithParam<Case> {};

TEST_P(RendererEnv, ChangesOnlyWhatTheWindowsAndTheMachineNeed) {
  const Case& c = GetParam();
  EXPECT_EQ(framework::renderer_env(c.windows, lookup_in(c.env), c.gpu), c.changes);
}

// An empty value counts as set: an empty dma-buf switch disables that renderer just as "1" does,
// and only "0" leaves it on. An empty `MALLOC_ARENA_MAX` likewise keeps the tuning from being
// added. Forced software GL counts as having no GPU for "1" and "True", but not for "0" or an
// unknown word such as "later". A CPU painting variable that is already set, even to "0", is left
// alone, yet the arena limit is still added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RendererEnv,
    testing::Values(
        Case{"nothing to change without switches", {kPlain, kClear}, {}, {}},
        Case{"the dma-buf renderer switched off goes to shared memory",
             {kPlain, kClear},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
             {kKeepDmabuf, kSharedMemory}},
        Case{"any value but 0 switches it off",
             {kClear},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}},
             {kKeepDmabuf, kSharedMemory}},
        Case{"0 leaves it on", {kClear}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}},
        Case{"compositing switched off comes back",
             {kClear},
             {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
             {kKeepCompositing}},
        Case{"both switches",
             {kClear},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "yes"}},
             {kKeepDmabuf, kSharedMemory, kKeepCompositing}},
        Case{"opaque windows keep what the environment asks",
             {kPlain},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
             {}},
        Case{"no GPU paints on the CPU", {kPlain}, {}, with_tuning({kCpuPainting}), false},
        Case{"no GPU with see-through windows",
             {kClear},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
             with_tuning({kKeepDmabuf, kSharedMemory, kCpuPainting}),
             false},
        Case{"software GL forced", {kPlain}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, with_tuning({kCpuPainting})},
        Case{"software GL forced in words", {kPlain}, {{"LIBGL_ALWAYS_SOFTWARE", "True"}}, with_tuning({kCpuPainting})},
        Case{"software GL not forced", {kPlain}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {}},
        Case{"software GL switch of no meaning", {kPlain}, {{"LIBGL_ALWAYS_SOFTWARE", "later"}}, {}},
        Case{"the painter already chosen stays",
             {kPlain},
             {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
             with_tuning({}),
             false},
        Case{"tuning the environment already sets stays", {kPlain}, {{"MALLOC_ARENA_MAX", ""}}, {kCpuPainting}, false}),
    case_name);

TEST(PreviousEnv, GivesBackWhatEachChangedVariableHeld) {
  const std::map<std::string, std::string> env{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"MALLOC_ARENA_MAX", ""}};
  const std::vector<EnvChange> changes{kKeepDmabuf, kSharedMemory, kCpuPainting, kTwoArenas};
  // There is one entry for each change, in the same order. Variables that were absent come back as
  // removals, while `MALLOC_ARENA_MAX`, which was set but empty, comes back as an empty string.
  const std::vector<EnvChange> previous{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                        {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", std::nullopt},
                                        {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt},
                                        {"MALLOC_ARENA_MAX", ""}};
  EXPECT_EQ(framework::previous_env(changes, lookup_in(env)), previous);
}

TEST(EnvironmentWith, SetsAndRemovesTheChangedNamesOnly) {
  const std::vector<std::string> current{"HOME=/h", "MALLOC_ARENA_MAX=2", "LP_NUM_THREADS=4", "A=B=C",
                                         "WEBKIT_DMABUF_RENDERER_FORCE_SHM=1"};
  const std::vector<EnvChange> changes{{"MALLOC_ARENA_MAX", std::nullopt},
                                       {"LP_NUM_THREADS", "8"},
                                       {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", std::nullopt},
                                       {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                       {"MALLOC_ARENA", std::nullopt}};
  // Entries that no change names keep their order, and the newly set ones follow in the order of
  // the changes. So `LP_NUM_THREADS` leaves its old place and returns after `A=B=C` with the value
  // 8. An entry with a second equals sign passes through whole, and removing `MALLOC_ARENA`, which
  // the list does not hold, adds nothing.
  const std::vector<std::string> expected{"HOME=/h", "A=B=C", "LP_NUM_THREADS=8", "WEBKIT_DISABLE_DMABUF_RENDERER=1"};
  EXPECT_EQ(framework::environment_with(current, changes), expected);
}

}  // namespace
