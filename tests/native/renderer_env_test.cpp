// The renderer switches a program with a transparent window takes out of its environment.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "framework/renderer_env.h"

namespace {

using framework::EnvChange;
using framework::WindowConfig;

WindowConfig window(bool transparent) {
  WindowConfig w;
  w.transparent = transparent;
  return w;
}
const WindowConfig kPlain = window(false);
const WindowConfig kClear = window(true);

struct Case {
  const char* what;
  std::vector<WindowConfig> windows;
  std::map<std::string, std::string> env;
  std::vector<EnvChange> changes;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.what; }

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

const EnvChange kKeepDmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt};
const EnvChange kSharedMemory{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"};
const EnvChange kKeepCompositing{"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt};

class RendererEnv : public testing::TestWithParam<Case> {};

TEST_P(RendererEnv, KeepsTheCompositingRendererForTransparentWindows) {
  const Case& c = GetParam();
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = c.env.find(std::string(name));
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(framework::composited_renderer_env(c.windows, lookup), c.changes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererEnv,
    testing::Values(Case{"nothing to change without switches", {kPlain, kClear}, {}, {}},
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
                         {}}),
    case_name);

}  // namespace
