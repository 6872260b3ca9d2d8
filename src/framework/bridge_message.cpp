/*
 * Goes over a message twice: a flat scan picks out the nonce and command name, then the JSON
 * parser reads the arguments under a depth cap. Because the names come first, a refusal can still
 * say which command it concerns when the parse fails. A fault ends up as refusal text beside an
 * empty argument object, not as an exception.
 */
#include "bridge_message.h"

#include <optional>
#include <utility>

namespace framework {

namespace {

using nlohmann::json;

constexpr std::size_t npos = std::string_view::npos;

// NameNotUnicode does not come from the parse; read_bridge_message derives it from NotUnicode and
// what the scan saw.
enum class Fault { None, TooDeep, TooLong, NotUnicode, NameNotUnicode, Unreadable };

// Thrown from the parse callback: the rest of the message is not worth reading.
struct TooDeep {};

std::string refusal_text(const BridgeMessage& m, Fault fault) {
  std::string who = m.name.empty() ? "Command refused: " : "Command " + m.name + " refused: ";
  switch (fault) {
    case Fault::TooDeep:
      return who + "its arguments are nested more than " + std::to_string(kMaxArgumentDepth) + " levels deep";
    case Fault::TooLong:
      return who + "its arguments are longer than " + std::to_string(kMaxMessageBytes >> 20) + " MiB";
    case Fault::NotUnicode:
      return who + "its arguments are not valid Unicode";
    case Fault::NameNotUnicode:
      return who + "its name is not valid Unicode";
    case Fault::Unreadable:
      return who + "its arguments cannot be read";
    case Fault::None:
      break;
  }
  return {};
}

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// `i` is at an opening quote; answers the position after the closing one.
std::size_t string_end(std::string_view t, std::size_t i) {
  // A backslash skips the character after it, so an escaped quote does not end the string. A
  // string cut off by the end of the text gives npos.
  for (std::size_t j = i + 1; j < t.size(); ++j) {
    if (t[j] == '\\')
      ++j;
    else if (t[j] == '"')
      return j + 1;
  }
  return npos;
}

// Answers the position after the value that starts at `i`, without reading what it holds.
std::size_t value_end(std::string_view t, std::size_t i) {
  // A counter stands in for recursion. From the bracket in `[1,"]"],` the string is skipped whole
  // and the answer is 7, the comma. Bracket kinds are not matched up; the parser judges that
  // later.
  std::size_t depth = 0;
  for (std::size_t j = i; j < t.size();) {
    char c = t[j];
    if (c == '"') {
      j = string_end(t, j);
      if (j == npos || depth == 0) return j;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // At depth 0 a closer belongs to the surrounding object and ends a bare number or literal,
      // as in `1}`.
      if (depth == 0) return j;
      if (--depth == 0) return j + 1;
    } else if (depth == 0 && c == ',') {
      return j;
    }
    ++j;
  }
  return npos;
}

std::optional<std::string> decode_string(std::string_view token) {
  json v = json::parse(token, nullptr, false);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The envelope's nonce and name, whatever order its members come in (the engine does not keep
// the page's) and whatever fault lies in the other members.
void read_names(std::string_view t, BridgeMessage& out, bool& name_not_unicode) {
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return;
  i = skip_space(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    std::size_t key_end = string_end(t, i);
    if (key_end == npos) return;
    auto key = decode_string(t.substr(i, key_end - i));
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return;
    i = skip_space(t, i + 1);
    std::size_t end = value_end(t, i);
    if (end == npos) return;
    // A repeated key overwrites the earlier one. A value that is not a string reads as empty.
    if (key && (*key == "n" || *key == "cmd")) {
      auto value = i < t.size() && t[i] == '"' ? decode_string(t.substr(i, end - i)) : std::nullopt;
      if (*key == "n") {
        out.nonce = value.value_or("");
      } else {
        out.name = value.value_or("");
        // A quoted value that failed to decode sets the flag; a number in its place does not.
        // value_end found an end, so `i` lies inside the text.
        name_not_unicode = !value && t[i] == '"';
      }
    }
    i = skip_space(t, end);
    if (i >= t.size() || t[i] != ',') return;
    i = skip_space(t, i + 1);
  }
}

bool is_unicode_error(const json::parse_error& e) {
  // The parser raises the same exception type for bad Unicode and bad syntax, so its wording
  // decides. Should that wording change, these refusals would turn into Unreadable.
  std::string_view what = e.what();
  return what.find("surrogate") != npos || what.find("UTF-8") != npos;
}

// Reads the arguments, never deeper than the cap: the parse stops at the first level past it.
Fault read_arguments(std::string_view text, BridgeMessage& out) {
  auto depth_cap = [](int depth, json::parse_event_t event, json&) {
    // The envelope opens at depth 0 and the argument value at 1, so 128 levels pass and the 129th
    // throws.
    bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth > kMaxArgumentDepth) throw TooDeep{};
    return true;
  };
  try {
    json envelope = json::parse(text, depth_cap);
    if (!envelope.is_object()) return Fault::None;
    // The presence of "bytes" is enough to set the flag, and an "args" beside it is then ignored.
    if (auto it = envelope.find("bytes"); it != envelope.end()) {
      out.bytes = true;
    } else if (it = envelope.find("args"); it != envelope.end()) {
      out.args = std::move(*it);
    }
    return Fault::None;
  } catch (const TooDeep&) {
    return Fault::TooDeep;
  } catch (const json::parse_error& e) {
    return is_unicode_error(e) ? Fault::NotUnicode : Fault::Unreadable;
  } catch (const json::exception&) {
    return Fault::Unreadable;
  }
}

}  // namespace

BridgeMessage read_bridge_message(std::string_view text) {
  BridgeMessage m;
  m.args = json::object();
  bool name_not_unicode = false;
  read_names(text, m, name_not_unicode);
  // Too long a text skips the parse but has been scanned for its names.
  Fault fault = text.size() > kMaxMessageBytes ? Fault::TooLong : read_arguments(text, m);
  // Both signs are needed, since a name may also fail to decode for a reason other than Unicode,
  // such as a bad escape.
  if (fault == Fault::NotUnicode && name_not_unicode) fault = Fault::NameNotUnicode;
  if (fault != Fault::None) {
    m.args = json::object();
    m.bytes = false;
    m.refusal = refusal_text(m, fault);
  }
  return m;
}

BridgeMessage read_unconvertible_message(std::string_view nonce_json, std::string_view name_json) {
  BridgeMessage m;
  m.args = json::object();
  // A member that was absent arrives as "null", decodes to no string and becomes empty; an
  // oversized one is not parsed.
  auto text_of = [](std::string_view j) {
    return j.size() > kMaxMessageBytes ? std::string() : decode_string(j).value_or("");
  };
  m.nonce = text_of(nonce_json);
  m.name = text_of(name_json);
  m.refusal = refusal_text(m, Fault::Unreadable);
  return m;
}

}  // namespace framework
