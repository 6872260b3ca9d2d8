// Reads the named arguments of one command call and words the refusal for the first unreadable one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/records.h"

namespace app {

// A command reads its arguments one after the other in declaration order. Once one cannot be
// read, every later read answers none without looking at the payload, so error() always names
// the first failure.
class ArgReader {
 public:
  // `payload` is the call's JSON value, or null when the page sent raw bytes. It must outlive
  // the reader.
  ArgReader(std::string_view command, const nlohmann::json* payload);

  std::optional<std::string> string(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<std::int32_t> int32(std::string_view key);
  std::optional<std::vector<std::string>> strings(std::string_view key);
  std::optional<std::vector<TrayTodo>> tray_todos(std::string_view key);
  std::optional<std::vector<PackFile>> pack_files(std::string_view key);

  bool ok() const { return error_.empty(); }
  // The refusal text of the first argument that could not be read; empty while all could.
  const std::string& error() const { return error_; }

 private:
  template <class T>
  std::optional<T> read(std::string_view key,
                        std::optional<T> (*convert)(const nlohmann::json& value, std::string& reason));

  std::string command_;
  const nlohmann::json* payload_;
  std::string error_;
};

}  // namespace app
