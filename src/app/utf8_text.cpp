#include "app/utf8_text.h"

#include <cstddef>

namespace app {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0; `prefix` receives how many bytes
// form the longest prefix of a well-formed sequence (at least 1), which is what one U+FFFD replaces.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& prefix) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = b(i);
  prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char c = b(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    prefix = k + 1;
  }
  return need;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0, prefix = 0;
  while (i < text.size()) {
    std::size_t n = sequence_at(text, i, prefix);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0, prefix = 0;
  while (i < text.size()) {
    std::size_t n = sequence_at(text, i, prefix);
    if (n == 0) {
      out += kReplacement;
      i += prefix;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace app
