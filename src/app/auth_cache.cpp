/*
 * Reads and writes the sign-in cache as a small JSON text. Loading goes through read_small_file
 * and parse_auth_cache, where a SAX handler picks out the three strings as the parser meets them
 * and stops at the first thing that does not fit. Saving checks the values, serializes them by
 * hand and replaces the file atomically. Both directions use the same file name and size limit.
 */
#include "app/auth_cache.h"

#include <nlohmann/json.hpp>

#include "app/utf8_text.h"
#include "framework/atomic_file.h"
#include "framework/paths.h"

namespace app {
namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr int kMaxDepth = 128;

// Takes the three strings from the top-level container; `depth_` counts open containers, the
// top-level one being depth 1.
class CacheReader {
 public:
  AuthCache cache;

  // An array with a fourth element is already refused in begin_value, so the count catches arrays
  // that are too short. For an object, each of the three keys must have appeared.
  bool complete() const { return top_is_array_ ? elements_ == 3 : seen_[0] && seen_[1] && seen_[2]; }

  // A value other than a string passes only where it is ignored, in an unknown member or deeper
  // down. {"token":null} lands on a field, returns false and ends the parse.
  bool null() { return begin_value() == Role::Skip; }
  bool boolean(bool) { return begin_value() == Role::Skip; }
  bool number_integer(json::number_integer_t) { return begin_value() == Role::Skip; }
  bool number_unsigned(json::number_unsigned_t) { return begin_value() == Role::Skip; }
  bool number_float(json::number_float_t, const std::string&) { return begin_value() == Role::Skip; }
  bool binary(json::binary_t&) { return false; }
  bool string(std::string& v) {
    Role r = begin_value();
    if (r == Role::Field) *field_ = std::move(v);
    return r == Role::Field || r == Role::Skip;
  }

  bool start_object(std::size_t) { return start(false); }
  bool start_array(std::size_t) { return start(true); }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(std::string& k) {
    // Keys of nested objects are ignored, so a "token" deeper down neither fills the field nor
    // counts as a duplicate.
    if (depth_ != 1) return true;
    member_ = k == "token" ? 0 : k == "account" ? 1 : k == "refresh_token" ? 2 : -1;
    if (member_ >= 0) {
      // A known key that appears twice makes the whole text invalid, rather than letting one of
      // the values win.
      if (seen_[member_]) return false;
      seen_[member_] = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Role { Top, Field, Skip, Refuse };

  // What the value beginning now stands for; for a field, `field_` is where its string goes.
  Role begin_value() {
    if (depth_ == 0) return Role::Top;
    if (depth_ > 1) return Role::Skip;
    // Array elements are numbered as they come: ["a","b","c"] yields 0, 1, 2 and fills token,
    // account and refresh_token, and a fourth element gets 3 and is refused. In an object the
    // preceding key has set the index, with -1 for an unknown member.
    int index = top_is_array_ ? elements_++ : member_;
    switch (index) {
      case -1:
        return Role::Skip;
      case 0:
        field_ = &cache.token;
        return Role::Field;
      case 1:
        field_ = &cache.account;
        return Role::Field;
      case 2:
        field_ = &cache.refresh_token;
        return Role::Field;
      default:
        return Role::Refuse;
    }
  }

  // A container may open at the top or inside ignored content. Where one of the three strings is
  // expected, as in {"token":{}}, it is refused.
  bool start(bool array) {
    Role r = begin_value();
    if (r == Role::Top) {
      top_is_array_ = array;
    } else if (r != Role::Skip) {
      return false;
    }
    // The top-level container raises the depth to 1, so 128 nested levels pass and the 129th ends
    // the parse.
    return ++depth_ <= kMaxDepth;
  }

  int depth_ = 0;
  bool top_is_array_ = false;
  int elements_ = 0;
  int member_ = -1;
  bool seen_[3] = {false, false, false};
  std::string* field_ = nullptr;
};

bool begins_with_container(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t\n\r");
  return i != std::string_view::npos && (text[i] == '{' || text[i] == '[');
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

std::optional<AuthCache> parse_auth_cache(std::string_view text) {
  // The reader would skip a byte-order mark and accept scalars; neither is a cache.
  if (!begins_with_container(text) || !is_valid_utf8(text)) return std::nullopt;
  CacheReader reader;
  bool ok = false;
  try {
    // The `true` demands that nothing but whitespace follows the value, and the `false` keeps
    // comments an error.
    ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
  } catch (...) {
    ok = false;
  }
  if (!ok || !reader.complete()) return std::nullopt;
  return std::move(reader.cache);
}

std::string serialize_auth_cache(const AuthCache& cache) {
  std::string out = R"({"token":)";
  append_json_string(out, cache.token);
  out += R"(,"account":)";
  append_json_string(out, cache.account);
  out += R"(,"refresh_token":)";
  append_json_string(out, cache.refresh_token);
  out += '}';
  return out;
}

bool save_auth_cache(const fs::path& dir, const AuthCache& cache) {
  if (dir.empty()) return false;
  // A file that could not be read back would cost the previous sign-in.
  if (!is_valid_utf8(cache.token) || !is_valid_utf8(cache.account) || !is_valid_utf8(cache.refresh_token)) return false;
  std::string text = serialize_auth_cache(cache);
  // Measured on the escaped text, which can be longer than the three strings, because that is what
  // the load limit applies to.
  if (text.size() > kAuthCacheMaxBytes) return false;
  if (!framework::ensure_private_dir(dir)) return false;
  return framework::write_file_atomic(dir / kAuthCacheFileName, text, 0600);
}

std::optional<AuthCache> load_auth_cache(const fs::path& dir) {
  if (dir.empty()) return std::nullopt;
  std::optional<std::string> text = framework::read_small_file(dir / kAuthCacheFileName, kAuthCacheMaxBytes);
  if (!text) return std::nullopt;
  return parse_auth_cache(*text);
}

}  // namespace app
