#include "app/daily_logs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "app/utf8_text.h"
#include "framework/atomic_file.h"
#include "framework/paths.h"
#include "framework/unique_fd.h"

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "tidlo-";
constexpr std::string_view kSuffix = ".log";

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Raw entry names of `dir` (without "." and ".."), or none when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& dir) {
  if (dir.empty()) return std::nullopt;
  DirHandle d(::opendir(dir.c_str()));
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

// Creates `dir` with its missing parents, each folder made here 0700 (the export holds the
// logs); folders that exist keep their mode. True when `dir` is a folder afterwards.
bool ensure_folder_chain(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      ::chmod(partial.c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// False when an earlier batch was torn (a full disk, a crash) and left its last line open, so
// that the next line does not run on from it.
bool ends_with_line_feed(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
  char last = '\n';
  if (::pread(fd, &last, 1, st.st_size - 1) != 1) return true;
  return last == '\n';
}

// An optional sign and at least one ASCII digit, nothing else.
std::optional<std::int64_t> parse_int(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// The day number of a log file's name, or none when its middle is not a date of eight bytes.
std::optional<std::int64_t> day_number_of(std::string_view name) {
  while (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  while (name.ends_with(kSuffix)) name.remove_suffix(kSuffix.size());
  if (name.size() != 8) return std::nullopt;
  // Bytes of a multi-byte character are never digits, so a part cut through one is no number.
  std::optional<std::int64_t> year = parse_int(name.substr(0, 4));
  std::optional<std::int64_t> month = parse_int(name.substr(4, 2));
  std::optional<std::int64_t> day = parse_int(name.substr(6, 2));
  if (!year || !month || !day) return std::nullopt;
  std::int64_t y = *month < 3 ? *year - 1 : *year;
  std::int64_t m = *month < 3 ? *month + 9 : *month - 3;
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + *day;
}

}  // namespace

bool ensure_log_dir(const fs::path& dir) { return framework::ensure_private_dir(dir); }

bool is_log_file_name(std::string_view name) {
  // Decoding keeps ASCII bytes as they are, so the raw ends decide.
  return name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

bool is_log_export_name(std::string_view name) {
  constexpr std::string_view kExportPrefix = "tidlo-logs-", kExportSuffix = ".txt";
  if (!name.starts_with(kExportPrefix) || !name.ends_with(kExportSuffix)) return false;
  name.remove_prefix(kExportPrefix.size());
  name.remove_suffix(kExportSuffix.size());
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string escape_log_line(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
  };
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    auto next = [&](std::size_t k) { return i + k < line.size() ? static_cast<unsigned char>(line[i + k]) : 0u; };
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      escape(out, c);
    } else if (c == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {
      // The C1 controls, U+0085 (next line) among them, which some readers take as a break.
      escape(out, next(1));
      i += 1;
    } else if (c == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9)) {
      // U+2028 and U+2029, the line and paragraph separators.
      escape(out, 0x2000u + (next(2) - 0x80u));
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

bool append_log_lines(const fs::path& dir, std::string_view date, const std::vector<std::string>& lines) {
  // The date is the only page text that reaches a file name.
  if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (!ensure_log_dir(dir)) return false;
  fs::path file = dir / ("tidlo-" + std::string(date) + ".log");
  framework::UniqueFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (!fd) return false;

  std::string batch;
  for (const std::string& line : lines) {
    batch += escape_log_line(line);
    batch += '\n';
  }
  if (!batch.empty() && !ends_with_line_feed(fd.get())) batch.insert(batch.begin(), '\n');
  bool ok = framework::write_all(fd.get(), batch);
  ok = fd.close() && ok;
  return ok;
}

std::string read_all_logs(const fs::path& dir) {
  std::optional<std::vector<std::string>> names = list_names(dir);
  if (!names) return {};
  // Sorted by the name as text; the raw name is kept for opening.
  std::vector<std::pair<std::string, std::string>> logs;
  for (std::string& raw : *names) {
    if (!is_log_file_name(raw)) continue;
    logs.emplace_back(decode_utf8_lossy(raw), std::move(raw));
  }
  std::sort(logs.begin(), logs.end());

  std::string out;
  for (const auto& [shown, raw] : logs) {
    out += "===== ";
    out += shown;
    out += " =====\n";
    if (std::optional<std::string> text =
            framework::read_small_file(dir / raw, std::numeric_limits<std::size_t>::max()))
      out += decode_utf8_lossy(*text);
    out += '\n';
  }
  return out;
}

std::string read_logs(const fs::path& dir) {
  if (!ensure_log_dir(dir)) return {};
  return read_all_logs(dir);
}

std::optional<std::string> export_logs(const fs::path& log_dir, const std::optional<fs::path>& downloads,
                                       std::uint64_t now_ms) {
  if (!ensure_log_dir(log_dir)) return std::nullopt;
  std::string text = read_all_logs(log_dir);
  // A fresh account may have no downloads folder yet.
  if (!downloads || downloads->empty() || !ensure_folder_chain(*downloads)) return std::nullopt;
  fs::path file = *downloads / ("tidlo-logs-" + std::to_string(now_ms) + ".txt");
  if (!framework::write_file_atomic(file, text, 0644)) return std::nullopt;
  return file.string();
}

void prune_logs(const fs::path& dir, std::int64_t now_unix_seconds) {
  std::optional<std::vector<std::string>> names = list_names(dir);
  if (!names) return;
  const std::int64_t today = 719468 + (now_unix_seconds > 0 ? now_unix_seconds / 86400 : 0);
  for (const std::string& raw : *names) {
    if (!is_log_file_name(raw)) continue;
    std::optional<std::int64_t> day = day_number_of(decode_utf8_lossy(raw));
    if (day && today - *day >= 8) ::unlink((dir / raw).c_str());
  }
}

}  // namespace app
