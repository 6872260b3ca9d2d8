// The page's files, compiled into the executable Brotli-compressed, and their lookup.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace framework {

struct EmbeddedFile {
  std::string_view path;  // web path, "/" + path below the page's build folder
  std::string_view mime;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
  std::string_view digest;  // "'sha256-<base64>'" for scripts, else empty
};

// The set this executable was built with; defined by the generated source.
std::span<const EmbeddedFile> embedded_files();

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path);

// A page request's file: the path itself, then path + ".html", path + "/index.html", and
// finally "/index.html". A query or fragment is ignored; the path is percent-decoded once.
const EmbeddedFile* resolve_page_path(std::span<const EmbeddedFile> files, std::string_view path);

// The file's original bytes; nullopt when the stream is damaged or its size is not raw_size.
std::optional<std::string> inflate(const EmbeddedFile& file);

// Content type by the path's extension (case-insensitive).
std::string_view mime_for(std::string_view path);

// Percent-decodes once; nullopt on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace framework
