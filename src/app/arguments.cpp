/*
 * Turns JSON command arguments into lists of records. Each public function passes as_list an
 * element converter, which runs as_record over a constant table pairing every field name with a
 * typed reader for one struct member.
 */
#include "app/arguments.h"

#include <array>

#include "framework/argument_values.h"

namespace app {

namespace {

using namespace framework::args;

// The order of the entries matters as well as the names: a record sent as an array is matched by
// position, so [7, "x"] gives id 7 and label "x".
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

}  // namespace

std::optional<std::vector<TrayTodo>> as_tray_todos(const json& v, std::string& reason) {
  return as_list<TrayTodo>(v, tray_todo_element, reason);
}

std::optional<std::vector<PackFile>> as_pack_files(const json& v, std::string& reason) {
  return as_list<PackFile>(v, pack_file_element, reason);
}

}  // namespace app
