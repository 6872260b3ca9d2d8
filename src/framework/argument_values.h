// Conversions of single argument values for ArgReader::read: scalars, lists and records, each
// wording what is wrong with a value it cannot take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace framework::args {

using nlohmann::json;

// The value as a refusal names it: its type, and for scalars the value itself.
std::string describe(const json& v);
std::string invalid_type(const json& v, std::string_view expected);
std::string invalid_value(const json& v, std::string_view expected);

std::optional<std::string> as_string(const json& v, std::string& reason);
std::optional<bool> as_bool(const json& v, std::string& reason);
std::optional<double> as_number(const json& v, std::string& reason);
std::optional<std::int32_t> as_i32(const json& v, std::string& reason);
std::optional<std::int64_t> as_i64(const json& v, std::string& reason);
std::optional<std::uint64_t> as_u64(const json& v, std::string& reason);
std::optional<std::vector<std::string>> as_strings(const json& v, std::string& reason);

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

// One field of a record, read with a scalar conversion into its member.
template <class Record, class T, T Record::*Member, std::optional<T> (*Convert)(const json&, std::string&)>
bool read_member(Record& r, const json& v, std::string& message) {
  auto value = Convert(v, message);
  if (!value) return false;
  r.*Member = std::move(*value);
  return true;
}

}  // namespace framework::args
