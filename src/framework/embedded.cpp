/*
 * Finds the page's compiled-in files by request path and restores their original bytes.
 * resolve_page_path strips the query, decodes the rest and tries a fixed list of candidates
 * through find_file; inflate then unpacks the chosen entry. Lookups return pointers into the
 * caller's span, so they live as long as that array, and nothing here keeps state between calls.
 */
#include "embedded.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>

namespace framework {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A missing character gives npos, the largest value, so min picks whichever of the two comes
// first, or the whole path.
std::string_view strip_query(std::string_view path) { return path.substr(0, std::min(path.find('?'), path.find('#'))); }

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" at the end is malformed, while "%41" gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const EmbeddedFile& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

const EmbeddedFile* resolve_page_path(std::span<const EmbeddedFile> files, std::string_view path) {
  std::string_view bare = strip_query(path);
  // The query is cut off before decoding, so an escaped "%3F" stays part of the file name. A
  // malformed escape does not fail the request; the undecoded text is looked up instead.
  std::string decoded = percent_decode(bare).value_or(std::string(bare));
  if (decoded.empty() || decoded == "/") decoded = "/index.html";
  if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');

  std::string trimmed = decoded;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();

  // Order decides. "/about/?x=1" tries "/about/", "/about.html", "/about/index.html" and then
  // "/index.html", so an unknown path still gets the start page. Null is left for a set without
  // "/index.html".
  const std::array<std::string, 4> candidates = {decoded, trimmed + ".html", trimmed + "/index.html",
                                                 std::string("/index.html")};
  for (const std::string& candidate : candidates) {
    if (const EmbeddedFile* f = find_file(files, candidate)) return f;
  }
  return nullptr;
}

std::optional<std::string> inflate(const EmbeddedFile& file) {
  std::string out(file.raw_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Too much data fails in
  // the decoder; too little is caught by the size comparison.
  std::size_t decoded = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(file.size, file.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size) return std::nullopt;
  return out;
}

std::string_view mime_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},   {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"},     {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
      {"webp", "image/webp"},  {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},    {"ico", "image/x-icon"},
      {"woff2", "font/woff2"}, {"txt", "text/plain"},
  };
  path = strip_query(path);
  const std::size_t slash = path.rfind('/');
  // Only the last component is searched for a dot, so "/v1.2/readme" has no extension and gets the
  // generic type.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += lower(c);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace framework
