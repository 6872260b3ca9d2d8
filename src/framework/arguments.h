// Reads the named arguments of one page call (a command or an operation) and words the refusal for
// the first unreadable one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace framework {

// Turns one argument's value into a T, or answers none with `reason` saying what is wrong with it.
template <class T>
using ArgConvert = std::optional<T> (*)(const nlohmann::json& value, std::string& reason);

// A call reads its arguments one after the other in declaration order. Once one cannot be read,
// every later read answers none without looking at the payload, so error() always names the
// first failure. A reader over a member object (object()) shares that first failure with the
// reader it came from, and names its arguments as "member.key".
class ArgReader {
 public:
  // `payload` is the call's JSON value, or null when the page sent raw bytes. It must outlive
  // the reader.
  ArgReader(std::string_view command, const nlohmann::json* payload);

  std::optional<std::string> string(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<std::int32_t> int32(std::string_view key);
  // Any JSON number, integer or not.
  std::optional<double> number(std::string_view key);
  std::optional<std::vector<std::string>> strings(std::string_view key);
  // Any value at all; it lives as long as the payload.
  const nlohmann::json* value(std::string_view key);
  // A string that may be left out: none, and no failure, when it is absent or null.
  std::optional<std::string> optional_string(std::string_view key);
  // A reader over the member object `key`; a member that is not an object is a failure here.
  ArgReader object(std::string_view key);

  template <class T>
  std::optional<T> read(std::string_view key, ArgConvert<T> convert) {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    std::string reason;
    std::optional<T> out = convert(*v, reason);
    if (!out) fail(key, reason);
    return out;
  }

  // Whether the payload holds `key` at all, whatever its value.
  bool has(std::string_view key) const;

  bool ok() const { return root().error_.empty(); }
  // The refusal text of the first argument that could not be read; empty while all could.
  const std::string& error() const { return root().error_; }

 private:
  ArgReader(ArgReader& parent, std::string prefix, const nlohmann::json* payload);

  const ArgReader& root() const { return parent_ ? parent_->root() : *this; }
  ArgReader& root() { return parent_ ? parent_->root() : *this; }
  // The member `key`; null once some read has failed, and when this one fails.
  const nlohmann::json* find(std::string_view key);
  void fail(std::string_view key, const std::string& reason);

  std::string command_;
  std::string prefix_;  // "member." for a reader over a member object
  const nlohmann::json* payload_;
  ArgReader* parent_ = nullptr;
  std::string error_;
};

}  // namespace framework
