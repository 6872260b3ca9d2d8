// Reads one call the page's bridge posted (nonce, command name, arguments), within fixed bounds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace framework {

// Nesting the arguments may have, the argument value itself counted as the first level. Every
// later copy, comparison and print of the value recurses once per level.
inline constexpr int kMaxArgumentDepth = 128;
// The whole message as JSON text.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;

struct BridgeMessage {
  std::string nonce;    // empty when the message holds none
  std::string name;     // the command; kept when the arguments are refused, empty when unreadable
  nlohmann::json args;  // the page's arguments, an empty object when it sent none
  bool bytes = false;   // the page sent raw bytes instead of arguments
  std::string refusal;  // set when the call must not run, naming the command
};

// `text` is the message as the engine turned it into JSON. Nothing in it recurses per level.
BridgeMessage read_bridge_message(std::string_view text);

// For a message the engine could not turn into JSON (a cycle, or nesting past its own limit):
// the nonce and the name from their own JSON texts, and the arguments refused.
BridgeMessage read_unconvertible_message(std::string_view nonce_json, std::string_view name_json);

}  // namespace framework
