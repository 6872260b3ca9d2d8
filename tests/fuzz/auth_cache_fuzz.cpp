// Any text the parser accepts must survive a write and a re-read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/auth_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<app::AuthCache> cache = app::parse_auth_cache(text);
  if (!cache) return 0;
  std::optional<app::AuthCache> again = app::parse_auth_cache(app::serialize_auth_cache(*cache));
  if (again != cache) std::abort();
  return 0;
}
