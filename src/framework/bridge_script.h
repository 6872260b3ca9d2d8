// The page bridge injected at document start into the app's own documents.
#pragma once

#include <string>
#include <string_view>

namespace framework {

inline constexpr std::string_view kBridgeHandler = "tidlo";
inline constexpr std::string_view kPageOrigin = "tidlo://localhost";

// `nonce` ties messages to this bridge: frames without the bridge cannot produce it.
// `test_server_base`, only ever set in test builds, points the page at a local test server.
std::string bridge_script(std::string_view label, std::string_view nonce, std::string_view test_server_base = {});

// The first window's page reports its first frame with content, after which the others load.
std::string first_paint_script();

// Test builds: reports when each stage of main's start is first painted.
std::string first_frame_script();

}  // namespace framework
