// Plain records the native commands read, store and answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct TrayTodo {
  std::int64_t id = 0;
  std::string label;
  // Compares the label as well as the id: the tray skips a rebuild only for an equal list, so a
  // new label under an old id still reaches the menu.
  bool operator==(const TrayTodo&) const = default;
};

struct PackFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const PackFile&) const = default;
};

struct PackRequest {
  std::string base_url;
  std::string token;
  std::string tenant_id;
  std::string manifest;
  std::vector<PackFile> files;
  std::vector<std::string> keep;
};

struct PackProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_total = 0;
  std::string file;
};

struct CursorPos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CursorPos&) const = default;
};

struct AuthCache {
  std::string token;
  std::string account;
  std::string refresh_token;
  bool operator==(const AuthCache&) const = default;
};

using BallPosition = std::pair<std::int32_t, std::int32_t>;

struct WindowState {
  bool main_visible = false;
  // Empty means no position is stored and is written as null, which keeps it distinct from a
  // stored position of 0, 0.
  std::optional<BallPosition> float_ball;
  bool operator==(const WindowState&) const = default;
};

}  // namespace app
