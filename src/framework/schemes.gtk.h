// The page scheme (embedded files) and the asset scheme (pack files on disk) of a web context.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "embedded.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace framework {

struct SchemeSettings {
  std::string page_scheme = "tidlo";
  std::string asset_scheme = "tidlo-asset";
  std::string page_origin = "tidlo://localhost";   // allowed to read asset answers
  std::vector<std::filesystem::path> asset_roots;  // from scope_roots
  std::span<const EmbeddedFile> files;
};

// Registers both schemes as secure and CORS-enabled. Call before the first view loads.
void register_schemes(WebKitWebContext* context, SchemeSettings settings);

}  // namespace framework
