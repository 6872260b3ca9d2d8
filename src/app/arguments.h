// The program's records as command arguments: conversions for framework::ArgReader::read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/records.h"

namespace app {

// Each a list of records, every record an object of its fields or an array of them in order.
std::optional<std::vector<TrayTodo>> as_tray_todos(const nlohmann::json& v, std::string& reason);
std::optional<std::vector<PackFile>> as_pack_files(const nlohmann::json& v, std::string& reason);

}  // namespace app
