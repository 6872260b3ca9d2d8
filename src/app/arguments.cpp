#include "app/arguments.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace app {

namespace {

using nlohmann::json;

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return v.get<bool>() ? "boolean true" : "boolean false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer " + v.dump();
    case json::value_t::number_float:
      return "floating point " + v.dump();
    case json::value_t::string:
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::binary:
      return "binary";
    case json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}

std::optional<std::string> as_string(const json& v, std::string& reason) {
  if (const auto* s = v.get_ptr<const json::string_t*>()) return *s;
  reason = invalid_type(v, "a string");
  return std::nullopt;
}

std::optional<bool> as_bool(const json& v, std::string& reason) {
  if (const auto* b = v.get_ptr<const json::boolean_t*>()) return *b;
  reason = invalid_type(v, "a boolean");
  return std::nullopt;
}

// Integers only: a number written with a fraction or an exponent is a float to the reader,
// whatever its value.
template <class Int>
std::optional<Int> as_integer(const json& v, std::string_view name, std::string& reason) {
  if (const auto* u = v.get_ptr<const json::number_unsigned_t*>()) {
    if (std::in_range<Int>(*u)) return static_cast<Int>(*u);
  } else if (const auto* i = v.get_ptr<const json::number_integer_t*>()) {
    if (std::in_range<Int>(*i)) return static_cast<Int>(*i);
  } else {
    reason = invalid_type(v, name);
    return std::nullopt;
  }
  reason = invalid_value(v, name);
  return std::nullopt;
}

std::optional<std::int32_t> as_i32(const json& v, std::string& reason) {
  return as_integer<std::int32_t>(v, "i32", reason);
}

// Element readers name the failing field (if any) apart from the message, so the list can say
// where in it the failure lies.
template <class T>
using ElementReader = std::optional<T> (*)(const json& v, std::string& message, std::string& field);

template <class T>
std::optional<std::vector<T>> as_list(const json& v, ElementReader<T> element, std::string& reason) {
  const auto* items = v.get_ptr<const json::array_t*>();
  if (!items) {
    reason = invalid_type(v, "an array");
    return std::nullopt;
  }
  std::vector<T> out;
  out.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    std::string message, field;
    auto item = element((*items)[i], message, field);
    if (!item) {
      reason = message + " at element " + std::to_string(i);
      if (!field.empty()) reason += ", field `" + field + "`";
      return std::nullopt;
    }
    out.push_back(std::move(*item));
  }
  return out;
}

std::optional<std::string> string_element(const json& v, std::string& message, std::string&) {
  return as_string(v, message);
}

template <class Record>
struct Field {
  std::string_view name;
  bool (*read)(Record& r, const json& v, std::string& message);
};

// A record is an object holding every field (other keys ignored) or an array of exactly its
// fields in order.
template <class Record, std::size_t N>
std::optional<Record> as_record(const json& v, const std::array<Field<Record>, N>& fields, std::string& message,
                                std::string& field) {
  const std::string shape = "an object or an array of " + std::to_string(N) + " elements";
  Record r;
  if (const auto* members = v.get_ptr<const json::object_t*>()) {
    for (const auto& f : fields) {
      auto it = members->find(std::string(f.name));
      if (it == members->end()) {
        message = "missing field `" + std::string(f.name) + "`";
        return std::nullopt;
      }
      if (!f.read(r, it->second, message)) {
        field = f.name;
        return std::nullopt;
      }
    }
    return r;
  }
  if (const auto* items = v.get_ptr<const json::array_t*>()) {
    if (items->size() != N) {
      message = "invalid length " + std::to_string(items->size()) + ", expected an array of " + std::to_string(N) +
                " elements";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!fields[i].read(r, (*items)[i], message)) {
        field = fields[i].name;
        return std::nullopt;
      }
    }
    return r;
  }
  message = invalid_type(v, shape);
  return std::nullopt;
}

template <class Record, class T, T Record::*Member, std::optional<T> (*Convert)(const json&, std::string&)>
bool read_member(Record& r, const json& v, std::string& message) {
  auto value = Convert(v, message);
  if (!value) return false;
  r.*Member = std::move(*value);
  return true;
}

std::optional<std::int64_t> as_i64(const json& v, std::string& reason) {
  return as_integer<std::int64_t>(v, "i64", reason);
}

std::optional<std::uint64_t> as_u64(const json& v, std::string& reason) {
  return as_integer<std::uint64_t>(v, "u64", reason);
}

constexpr std::array<Field<TrayTodo>, 2> kTrayTodoFields = {{
    {"id", read_member<TrayTodo, std::int64_t, &TrayTodo::id, as_i64>},
    {"label", read_member<TrayTodo, std::string, &TrayTodo::label, as_string>},
}};

constexpr std::array<Field<PackFile>, 3> kPackFileFields = {{
    {"name", read_member<PackFile, std::string, &PackFile::name, as_string>},
    {"size", read_member<PackFile, std::uint64_t, &PackFile::size, as_u64>},
    {"sha256", read_member<PackFile, std::string, &PackFile::sha256, as_string>},
}};

std::optional<TrayTodo> tray_todo_element(const json& v, std::string& message, std::string& field) {
  return as_record(v, kTrayTodoFields, message, field);
}

std::optional<PackFile> pack_file_element(const json& v, std::string& message, std::string& field) {
  return as_record(v, kPackFileFields, message, field);
}

std::optional<std::vector<std::string>> as_strings(const json& v, std::string& reason) {
  return as_list<std::string>(v, string_element, reason);
}

std::optional<std::vector<TrayTodo>> as_tray_todos(const json& v, std::string& reason) {
  return as_list<TrayTodo>(v, tray_todo_element, reason);
}

std::optional<std::vector<PackFile>> as_pack_files(const json& v, std::string& reason) {
  return as_list<PackFile>(v, pack_file_element, reason);
}

}  // namespace

ArgReader::ArgReader(std::string_view command, const nlohmann::json* payload) : command_(command), payload_(payload) {}

template <class T>
std::optional<T> ArgReader::read(std::string_view key,
                                 std::optional<T> (*convert)(const nlohmann::json& value, std::string& reason)) {
  if (!ok()) return std::nullopt;
  const std::string name(key);
  std::string reason;
  if (!payload_) {
    reason = "command " + command_ + " expected a value for key " + name + " but the IPC call used a bytes payload";
  } else if (const auto* members = payload_->get_ptr<const json::object_t*>()) {
    auto it = members->find(name);
    if (it == members->end()) {
      reason = "command " + command_ + " missing required key " + name;
    } else if (auto value = convert(it->second, reason)) {
      return value;
    }
  } else {
    reason = "command " + command_ + " missing required key " + name;
  }
  error_ = "invalid args `" + name + "` for command `" + command_ + "`: " + reason;
  return std::nullopt;
}

std::optional<std::string> ArgReader::string(std::string_view key) { return read(key, as_string); }
std::optional<bool> ArgReader::boolean(std::string_view key) { return read(key, as_bool); }
std::optional<std::int32_t> ArgReader::int32(std::string_view key) { return read(key, as_i32); }
std::optional<std::vector<std::string>> ArgReader::strings(std::string_view key) { return read(key, as_strings); }
std::optional<std::vector<TrayTodo>> ArgReader::tray_todos(std::string_view key) { return read(key, as_tray_todos); }
std::optional<std::vector<PackFile>> ArgReader::pack_files(std::string_view key) { return read(key, as_pack_files); }

}  // namespace app
