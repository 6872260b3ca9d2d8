// The physical keys the key watch reports: their X keyboard names and codes, protocol codes and pet names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pet {

// One physical key of the US layout. `code` is the protocol's key code (the one the helper writes).
struct KeyRow {
  std::string_view xkb_name;  // the X keyboard extension's name of the key, e.g. "AC01"
  int evdev_keycode;          // its X key code under the evdev key codes, e.g. 38
  int code;
  std::string_view name;  // the pet's key name; empty for a key the pet does not use
};

std::span<const KeyRow> key_rows();

// The pet's key name for a protocol key code; empty for every code without one.
std::string_view key_name_for_code(std::int64_t code);

// The protocol key code of a key by its X keyboard name; -1 for keys that are not reported.
int code_for_xkb_name(std::string_view xkb_name);

// The same by the evdev X key code, for servers that give no key names; -1 when not reported.
int code_for_evdev_keycode(int keycode);

}  // namespace pet
