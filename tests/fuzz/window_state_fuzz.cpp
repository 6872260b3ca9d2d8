// Any text the parser accepts must survive a write and a re-read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<app::WindowState> state = app::parse_window_state(text);
  if (!state) return 0;
  std::optional<app::WindowState> again = app::parse_window_state(app::serialize_window_state(*state));
  if (again != state) std::abort();
  return 0;
}
