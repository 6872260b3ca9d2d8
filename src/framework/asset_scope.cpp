/*
 * Serves files from disk to a page, limited to a set of root folders. scope_roots turns configured
 * globs into those folders, and asset_url builds the address whose path resolve_asset later
 * decodes and checks against them. serve_asset joins the steps: it resolves the path, opens the
 * file, compares the opened descriptor with the checked path, applies the Range header and reads
 * the bytes. Failures travel as HTTP status codes in the reply rather than as exceptions.
 */
#include "asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>

#include "embedded.h"
#include "process.h"
#include "unique_fd.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

// Lexically normal, without a trailing separator, so component comparison is exact.
fs::path clean(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "/a/b/" normalizes with an empty last component, which parent_path removes to give "/a/b". The
  // relative-path test leaves "/" itself alone.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

bool within(const fs::path& p, const fs::path& root) {
  // Compares whole components, so the root "/data/app" covers "/data/app/x" and itself but not
  // "/data/apple". A path shorter than the root stops early and fails.
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

std::optional<fs::path> canonical_root(const fs::path& root) {
  std::error_code ec;
  // Resolves links in the root as well, since the requested path is compared in resolved form. The
  // root need not exist yet, and it is resolved again on each check.
  fs::path c = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  return clean(c);
}

bool within_any(const fs::path& p, const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) {
    if (auto c = canonical_root(root); c && within(p, *c)) return true;
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only; saturates instead of overflowing.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161, a digit 5 gives
    // exactly the maximum and a digit 6 saturates; further digits then leave it at the maximum.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  return v;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for instance because it shrank after its size was taken. A
    // short read just continues the loop.
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

AssetReply failed(int status) {
  AssetReply reply;
  reply.status = status;
  return reply;
}

}  // namespace

std::vector<fs::path> scope_roots(std::span<const std::string_view> globs, const ScopeVars& vars) {
  std::vector<fs::path> roots;
  for (std::string_view glob : globs) {
    std::string_view folder;
    if (glob.ends_with("/**/*")) {
      folder = glob.substr(0, glob.size() - 5);
    } else if (glob.ends_with("/**")) {
      folder = glob.substr(0, glob.size() - 3);
    } else {
      continue;
    }
    // A root is a plain folder, so a glob with a wildcard left before its ending cannot be
    // expressed and is skipped.
    if (folder.find_first_of("*?[]{}") != std::string_view::npos) continue;

    fs::path base;
    if (folder.starts_with('$')) {
      const std::size_t slash = folder.find('/');
      const std::string_view name = folder.substr(1, slash == std::string_view::npos ? slash : slash - 1);
      const auto it = vars.find(name);
      if (it == vars.end() || it->second.empty()) continue;
      base = it->second;
      if (slash != std::string_view::npos) base /= fs::path(folder.substr(slash + 1));
    } else {
      base = fs::path(folder);
    }
    if (!base.is_absolute()) continue;
    base = clean(base);
    if (std::find(roots.begin(), roots.end(), base) == roots.end()) roots.push_back(base);
  }
  return roots;
}

AssetLookup resolve_asset(std::string_view url_path, const std::vector<fs::path>& roots) {
  // Removes just the URL's own slash. asset_url encodes the file's leading slash, so
  // "/%2Fhome%2Fa.txt" decodes to the absolute "/home/a.txt".
  if (url_path.starts_with('/')) url_path.remove_prefix(1);
  const std::optional<std::string> decoded = percent_decode(url_path);
  // A zero byte would end the path early in the C calls that take it later.
  if (!decoded || decoded->find('\0') != std::string::npos) return {403, {}};

  const fs::path requested(*decoded);
  if (!requested.is_absolute()) return {403, {}};
  for (const fs::path& part : requested) {
    if (part == "..") return {403, {}};
  }

  std::error_code ec;
  // Follows links before the scope check, so a link inside a root that points elsewhere is judged
  // by its target.
  fs::path canonical = fs::weakly_canonical(requested, ec);
  if (ec) return {403, {}};
  canonical = clean(canonical);
  if (!within_any(canonical, roots)) return {403, {}};

  const fs::file_status st = fs::symlink_status(canonical, ec);
  // Tested before ec, which can also be set for a missing file. Outside the roots a missing file
  // has already been answered with 403.
  if (st.type() == fs::file_type::not_found) return {404, {}};
  if (ec || st.type() != fs::file_type::regular) return {403, {}};
  return {200, canonical};
}

std::string asset_url(const fs::path& file, std::string_view scheme) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(scheme);
  url += "://localhost/";
  // Works on bytes, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes. The
  // unsigned cast keeps the shift below from indexing with a negative number.
  for (const char ch : file.native()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  using Kind = RangeRequest::Kind;
  header = trim(header);
  const std::size_t eq = header.find('=');
  // An empty, malformed or multi-part header yields the default result, which is meant to be
  // served as the whole file.
  if (eq == std::string_view::npos || !iequals(trim(header.substr(0, eq)), "bytes")) return {};
  const std::string_view spec = trim(header.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return {};
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);

  if (first_text.empty()) {
    const auto suffix = parse_digits(last_text);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {Kind::Unsatisfiable, {}};
    // A suffix counts from the end: with size 1000, "-200" gives 800 to 999 and "-5000" gives 0 to
    // 999. The zero check above keeps size - 1 from wrapping.
    return {Kind::Satisfiable, {*suffix >= size ? 0 : size - *suffix, size - 1}};
  }

  const auto first = parse_digits(first_text);
  if (!first) return {};
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!last_text.empty()) {
    const auto parsed = parse_digits(last_text);
    if (!parsed || *parsed < *first) return {};
    last = *parsed;
  }
  if (*first >= size) return {Kind::Unsatisfiable, {}};
  // Both ends are inclusive. With size 1000, "500-" gives 500 to 999, "900-5000" is cut to 900 to
  // 999, and "1000-" was refused above.
  return {Kind::Satisfiable, {*first, std::min(last, size - 1)}};
}

AssetReply serve_asset(std::string_view url_path, std::string_view range_header, const std::vector<fs::path>& roots) {
  const AssetLookup lookup = resolve_asset(url_path, roots);
  if (lookup.status != 200) return failed(lookup.status);

  // O_NONBLOCK keeps a fifo swapped in after the check from blocking the open.
  const UniqueFd fd(::open(lookup.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // The file can vanish after the lookup, which gives 404. A link put in its place makes
  // O_NOFOLLOW fail the open, which gives 403.
  if (fd.get() < 0) return failed(errno == ENOENT ? 404 : 403);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return failed(403);
  const std::optional<fs::path> opened = descriptor_path(fd.get());
  // O_NOFOLLOW guards only the last component. Comparing the descriptor's path also catches a
  // parent folder exchanged between check and open.
  if (!opened || *opened != lookup.path) return failed(403);

  AssetReply reply;
  reply.mime = mime_for(lookup.path.native());
  reply.size = static_cast<std::uint64_t>(st.st_size);
  const RangeRequest range = parse_range(range_header, reply.size);
  switch (range.kind) {
    case RangeRequest::Kind::Unsatisfiable:
      reply.status = 416;
      return reply;
    case RangeRequest::Kind::Satisfiable:
      reply.status = 206;
      reply.range = range.range;
      break;
    case RangeRequest::Kind::None:
      reply.status = 200;
      reply.range = {0, reply.size == 0 ? 0 : reply.size - 1};
      break;
  }
  // An empty file has the range 0 to 0 although it holds no byte, so its length is set apart.
  // Otherwise 800 to 999 means 200 bytes.
  const std::uint64_t length = reply.size == 0 ? 0 : reply.range.last - reply.range.first + 1;
  if (!read_at(fd.get(), reply.range.first, length, reply.body)) return failed(500);
  return reply;
}

}  // namespace framework
