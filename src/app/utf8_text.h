// UTF-8 checks for text read from local files.
#pragma once

#include <string>
#include <string_view>

namespace app {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view text);

}  // namespace app
