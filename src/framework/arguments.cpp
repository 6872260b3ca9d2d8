/*
 * Turns the JSON arguments of a page call into C++ values and words a refusal when one does not
 * fit. The converters in args know only a value and explain what is wrong with it; ArgReader finds
 * the value by key, applies a converter and adds the key and command to the explanation. Readers
 * over nested objects form a chain, and the error text lives in the root reader alone. Once it is
 * set, find answers null for the whole chain, which stops later reads.
 */
#include "framework/arguments.h"

#include <cmath>
#include <utility>

#include "framework/argument_values.h"

namespace framework {

namespace args {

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
      // Invalid UTF-8 would make a plain dump throw, so bad bytes are replaced and the refusal can
      // still be worded. The text keeps its JSON quotes.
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
  // get_ptr answers null on another type instead of throwing, so nothing is converted implicitly:
  // the number 5 is not taken as "5".
  if (const auto* s = v.get_ptr<const json::string_t*>()) return *s;
  reason = invalid_type(v, "a string");
  return std::nullopt;
}

std::optional<bool> as_bool(const json& v, std::string& reason) {
  if (const auto* b = v.get_ptr<const json::boolean_t*>()) return *b;
  reason = invalid_type(v, "a boolean");
  return std::nullopt;
}

std::optional<double> as_number(const json& v, std::string& reason) {
  if (!v.is_number()) {
    reason = invalid_type(v, "a number");
    return std::nullopt;
  }
  double d = v.get<double>();
  if (std::isfinite(d)) return d;
  // A json value built in code can hold an infinity or NaN. dump writes these as null, so the
  // refusal reads "invalid value: floating point null, expected a finite number".
  reason = invalid_value(v, "a finite number");
  return std::nullopt;
}

namespace {

// Integers only: a number written with a fraction or an exponent is a float to the reader,
// whatever its value.
template <class Int>
std::optional<Int> as_integer(const json& v, std::string_view name, std::string& reason) {
  // Unsigned has to be tried first: get_ptr for the signed type also accepts unsigned values, and
  // one above the int64 maximum would then be read as negative.
  if (const auto* u = v.get_ptr<const json::number_unsigned_t*>()) {
    if (std::in_range<Int>(*u)) return static_cast<Int>(*u);
  } else if (const auto* i = v.get_ptr<const json::number_integer_t*>()) {
    if (std::in_range<Int>(*i)) return static_cast<Int>(*i);
  } else {
    reason = invalid_type(v, name);
    return std::nullopt;
  }
  // Reached by integers outside the range of Int, such as 3000000000 for i32 or -1 for u64. A
  // value like 1.0 has already left above as an invalid type.
  reason = invalid_value(v, name);
  return std::nullopt;
}

// A plain string has no fields, so the field name stays empty and as_list adds only the index:
// "invalid type: integer 5, expected a string at element 1".
std::optional<std::string> string_element(const json& v, std::string& message, std::string&) {
  return as_string(v, message);
}

}  // namespace

std::optional<std::int32_t> as_i32(const json& v, std::string& reason) {
  return as_integer<std::int32_t>(v, "i32", reason);
}

std::optional<std::int64_t> as_i64(const json& v, std::string& reason) {
  return as_integer<std::int64_t>(v, "i64", reason);
}

std::optional<std::uint64_t> as_u64(const json& v, std::string& reason) {
  return as_integer<std::uint64_t>(v, "u64", reason);
}

std::optional<std::vector<std::string>> as_strings(const json& v, std::string& reason) {
  return as_list<std::string>(v, string_element, reason);
}

}  // namespace args

using nlohmann::json;

ArgReader::ArgReader(std::string_view command, const json* payload) : command_(command), payload_(payload) {}

// Keeps the parent's address for root(), so the parent must outlive this reader and must not be
// moved while it is in use.
ArgReader::ArgReader(ArgReader& parent, std::string prefix, const json* payload)
    : command_(parent.command_), prefix_(std::move(prefix)), payload_(payload), parent_(&parent) {}

void ArgReader::fail(std::string_view key, const std::string& reason) {
  // This overwrites without checking. The first failure survives because callers get here only
  // after find saw no error, or from find itself.
  root().error_ = "invalid args `" + prefix_ + std::string(key) + "` for command `" + command_ + "`: " + reason;
}

const json* ArgReader::find(std::string_view key) {
  if (!ok()) return nullptr;
  const std::string name = prefix_ + std::string(key);
  // A reader made by a failed object() has a null payload too, but its failure is already
  // recorded, so the check above returns before this message could be given.
  if (!payload_) {
    fail(key, "command " + command_ + " expected a value for key " + name + " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (const auto* members = payload_->get_ptr<const json::object_t*>()) {
    auto it = members->find(std::string(key));
    if (it != members->end()) return &it->second;
  }
  // A payload that is not an object, such as an array, also ends here and is reported as a missing
  // key.
  fail(key, "command " + command_ + " missing required key " + name);
  return nullptr;
}

bool ArgReader::has(std::string_view key) const {
  const auto* members = payload_ ? payload_->get_ptr<const json::object_t*>() : nullptr;
  return members && members->contains(std::string(key));
}

std::optional<std::string> ArgReader::string(std::string_view key) { return read(key, args::as_string); }
std::optional<bool> ArgReader::boolean(std::string_view key) { return read(key, args::as_bool); }
std::optional<std::int32_t> ArgReader::int32(std::string_view key) { return read(key, args::as_i32); }
std::optional<double> ArgReader::number(std::string_view key) { return read(key, args::as_number); }
std::optional<std::vector<std::string>> ArgReader::strings(std::string_view key) { return read(key, args::as_strings); }

const json* ArgReader::value(std::string_view key) { return find(key); }

std::optional<std::string> ArgReader::optional_string(std::string_view key) {
  // The order matters: at() throws on an absent key, and has() is false for a null payload, so raw
  // bytes simply give none.
  if (!ok() || !has(key) || payload_->at(std::string(key)).is_null()) return std::nullopt;
  return string(key);
}

ArgReader ArgReader::object(std::string_view key) {
  const json* member = find(key);
  if (member && !member->is_object()) {
    fail(key, args::invalid_type(*member, "an object"));
    member = nullptr;
  }
  // The prefix grows with each level, so key "c" under object("a") and object("b") is reported as
  // "a.b.c". After a failure the reader is still returned, with a null payload, and its reads
  // answer none.
  return ArgReader(*this, prefix_ + std::string(key) + ".", member);
}

}  // namespace framework
