/*
 * Builds the address an update check asks, reads the answer and decides whether the offered
 * version is newer. Template values are percent-encoded as they are filled in, and addresses must
 * use https, or loopback http where the caller allows it. The answer is checked field by field,
 * its version through the same strict parser that is_update uses for both sides. Failures come
 * back as values: an empty optional for a version, a message for an endpoint list or a release.
 * The functions keep no state between calls.
 */
#include "framework/update_release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

#include "framework/navigation.h"

namespace framework {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Takes "0" but refuses "", "01" and anything beyond 64 bits: 18446744073709551616 gives nullopt
// instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept so that callers can refuse them: "1..2" gives "1", "" and "2", and an
// empty string gives one empty piece. The views point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Digits are compared as text, so their length cannot overflow an integer: "9" is below "10"
// because it is shorter. Numeric identifiers rank below those with letters.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros, so length orders
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// A value of another type, null included, counts as missing.
std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string optional_text(const nlohmann::json& object, const char* key) {
  return text_field(object, key).value_or("");
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string url_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index. A space becomes %20, and each byte
  // of a multi-byte character is encoded separately.
  for (unsigned char c : value) {
    if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string expand_endpoint(std::string_view endpoint_template, std::string_view target,
                            std::string_view current_version) {
  static constexpr std::string_view kTarget = "{{target}}";
  static constexpr std::string_view kCurrent = "{{current_version}}";
  const std::string encoded_target = url_encode(target), encoded_current = url_encode(current_version);
  std::string out;
  // One pass, so a replaced value is never searched for placeholders again.
  for (std::size_t i = 0; i < endpoint_template.size();) {
    std::string_view rest = endpoint_template.substr(i);
    if (rest.starts_with(kTarget)) {
      out += encoded_target;
      i += kTarget.size();
    } else if (rest.starts_with(kCurrent)) {
      out += encoded_current;
      i += kCurrent.size();
    } else {
      out += endpoint_template[i++];
    }
  }
  return out;
}

std::string check_endpoints(const std::vector<std::string>& endpoints, bool allow_loopback_http) {
  if (endpoints.empty()) return std::string(kNoEndpoints);
  for (const auto& endpoint : endpoints) {
    // Compares without regard to case and wants something after the scheme. One refused entry
    // rejects the whole list.
    if (lower(endpoint.substr(0, 8)) == "https://" && endpoint.size() > 8) continue;
    if (allow_loopback_http && is_loopback_http(endpoint)) continue;
    return std::string(kInsecureEndpoint);
  }
  return {};
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its own pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() <=> b.pre_release.empty();
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The build part is cut off first, because it may contain hyphens: in 1.0.0+a-b the "-" must not
  // start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split_dots(build))
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; in 1.0.0-x-y the pre-release is "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split_dots(text.substr(dash + 1))) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
      // Refusing "01" keeps the length comparison in compare_identifier valid.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

bool is_update(std::string_view offered, std::string_view running) {
  auto o = parse_version(offered), r = parse_version(running);
  return o && r && *o > *r;
}

std::variant<Release, std::string> parse_release(std::string_view json_text, std::string_view target,
                                                 bool allow_loopback_http) {
  // With exceptions turned off, a syntax error gives a discarded value, tested next.
  auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::string(kInvalidReleaseJson);
  Release release;
  auto version = text_field(json, "version");
  if (!version || !parse_version(*version)) return std::string(kInvalidReleaseJson);
  release.version = *version;
  release.notes = optional_text(json, "notes");
  release.pub_date = optional_text(json, "pub_date");

  // Where url and signature are read from. A "platforms" object replaces the top level for these
  // two, with no fallback to flat fields beside it; version, notes and date come from the top
  // level either way.
  const nlohmann::json* source = &json;
  if (auto platforms = json.find("platforms"); platforms != json.end()) {
    if (!platforms->is_object()) return std::string(kInvalidReleaseJson);
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end())
      return "the platform `" + std::string(target) + "` was not found in the response `platforms` object";
    if (!entry->is_object()) return std::string(kInvalidReleaseJson);
    source = &*entry;
  }
  auto url = text_field(*source, "url"), signature = text_field(*source, "signature");
  if (!url || url->empty() || !signature || signature->empty()) return std::string(kInvalidReleaseJson);
  // Checked as a list of one, so the download follows the same rule as the endpoints.
  if (check_endpoints({*url}, allow_loopback_http) != "") return std::string(kInsecureDownload);
  release.url = *url;
  release.signature = *signature;
  return release;
}

}  // namespace framework
