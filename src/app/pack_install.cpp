/*
 * Installs a pet pack by building it complete in a staging folder and then swapping that folder in
 * by rename. A run writes the manifest, copies over the files to keep, then downloads each
 * requested file, checking its size and SHA-256 before it joins the others. The installed pack is
 * not touched until all files have passed, so a refusal before the swap leaves it in place, and
 * the half-built staging folder is cleared by the next run. One lock per installer admits a single
 * run at a time.
 */
#include "app/pack_install.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "app/cat_pack.h"
#include "app/utf8_text.h"
#include "framework/navigation.h"
#include "framework/paths.h"
#include "framework/unique_fd.h"

namespace app {

namespace fs = std::filesystem;

// Letters, digits, dot, underscore and hyphen need no escaping in a URL, which is why run can
// append the name to the query as it is.
bool allowed_pack_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' ||
           ch == '-';
  });
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Header values go on the wire as they are: a line break would start a header of the caller's choosing.
bool plain_header_value(std::string_view value) {
  // Space to tilde only. A byte above 0x7f fails whether char is signed or not: as a negative it
  // misses the lower bound, otherwise the upper. An empty value passes.
  return std::all_of(value.begin(), value.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7e; });
}

// A write may take fewer bytes than asked, so the loop moves on by what was taken. An interrupted
// call is retried; a result of 0 counts as failure so that the loop cannot spin.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Answers an empty string on success and the error text otherwise. Sync and close are both checked
// because a delayed write error may show up only there.
std::string write_file(const fs::path& file, std::string_view text) {
  framework::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return os_error_text(errno);
  if (!write_all(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0) return os_error_text(errno);
  if (!fd.close()) return os_error_text(errno);
  return {};
}

bool regular_no_link(const fs::path& p) {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a regular file is turned down;
  // is_folder uses stat and does follow links.
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lowercase, high half first: byte 0xaf gives "af". The expected checksum is compared with this
// text as it stands, so it must be lowercase too.
std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

InstallResult refuse(std::string text) { return {false, std::move(text)}; }

}  // namespace

bool token_may_go_to(std::string_view url) {
  std::string text = lower(url);
  if (text.starts_with("https://")) return text.size() > 8;
  return framework::is_loopback_http(url);
}

std::string status_text(long status) {
  static const std::pair<long, const char*> reasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  const char* reason = "<unknown status code>";
  for (const auto& [code, text] : reasons)
    if (code == status) reason = text;
  char digits[8];
  // The clamp keeps the number at three digits, well within the buffer, while the reason is looked
  // up by the unclamped status: 404 gives "404 Not Found", 1500 gives "999 <unknown status code>".
  std::snprintf(digits, sizeof digits, "%03ld", std::clamp(status, 0L, 999L));
  return std::string(digits) + " " + reason;
}

PackInstaller::PackInstaller(fs::path app_data, Fetch fetch, Rename rename)
    : app_data_(std::move(app_data)), fetch_(std::move(fetch)), rename_(std::move(rename)) {
  // A Rename answers 0 or an error number. Without one from the caller, the system call is used
  // for the folder swap; downloaded files are moved by the system call either way.
  if (!rename_)
    rename_ = [](const fs::path& from, const fs::path& to) {
      return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
}

InstallResult PackInstaller::install(const PackRequest& request,
                                     const std::function<void(const PackProgress&)>& progress) {
  // Tries the lock instead of waiting, so a second request is refused at once rather than queued
  // behind a long download. The lock is held until run returns.
  std::unique_lock lock(busy_, std::try_to_lock);
  if (!lock.owns_lock()) return refuse("a pet pack install is already running");
  return run(request, progress);
}

InstallResult PackInstaller::run(const PackRequest& request, const std::function<void(const PackProgress&)>& progress) {
  if (app_data_.empty()) return refuse("the application data folder cannot be resolved");
  // The app folder is the user's alone, whichever file creates it first.
  if (!framework::ensure_private_dir(app_data_)) return refuse(os_error_text(errno ? errno : ENOENT));
  const PackFolders folders = pack_folders(app_data_);
  std::error_code ec;
  // Files left in staging by a failed run would end up in the new pack, and a filled backup folder
  // would make the later rename onto it fail.
  fs::remove_all(folders.staging, ec);
  fs::remove_all(folders.backup, ec);

  const fs::path assets = folders.staging / "assets";
  fs::create_directories(assets, ec);
  if (ec) return refuse(os_error_text(ec.value()));
  if (auto error = write_file(folders.staging / "manifest.json", request.manifest); !error.empty())
    return refuse(error);

  const fs::path installed_assets = folders.installed / "assets";
  if (is_folder(installed_assets)) {
    for (const auto& name : request.keep) {
      // Only a regular file of the pack itself: a planted link must not pull an outside file in.
      if (!allowed_pack_name(name) || !regular_no_link(installed_assets / name)) continue;
      std::error_code copy_ec;
      // A copy that fails is passed over without ending the install. If the same name is also
      // downloaded, the rename further down replaces this copy.
      fs::copy_file(installed_assets / name, assets / name, fs::copy_options::overwrite_existing, copy_ec);
    }
  }

  PackProgress counts;
  counts.total = request.files.size();
  // The sum stops at the maximum instead of wrapping: with 10 counted and a next size of max - 5,
  // only max - 10 is left, so the total becomes max. Kept files are not counted.
  for (const auto& f : request.files)
    counts.bytes_total = f.size > std::numeric_limits<std::uint64_t>::max() - counts.bytes_total
                             ? std::numeric_limits<std::uint64_t>::max()
                             : counts.bytes_total + f.size;

  // Trailing slashes go because the path added below begins with one.
  std::string base = request.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const bool headers_ok = plain_header_value(request.token) && plain_header_value(request.tenant_id);
  const fs::path part = folders.staging / "download.part";

  for (const auto& file : request.files) {
    // The name is checked before it enters the URL or a path, and header values and address before
    // any request is made, so the token is not sent when one of these fails.
    if (!allowed_pack_name(file.name)) return refuse("bad file name " + file.name);
    const std::string url = base + "/vintra/tidlo/cat/asset?name=" + file.name;
    if (!headers_ok) return refuse(file.name + ": invalid header value");
    if (!token_may_go_to(url))
      return refuse(file.name + ": refusing to send the token to an address that is not https");

    framework::UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return refuse(file.name + ": " + os_error_text(errno));
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    std::uint64_t length = 0;
    int write_error = 0;
    // The body goes straight to its file; past its size only one more byte is counted, then it stops.
    BodySink sink = [&](const char* data, std::size_t size) {
      // For a size of 10 and two pieces of 6 bytes, the first leaves length 6; the second writes
      // 4, reaches 10, then counts one more and stops at 11. The subtraction relies on the
      // transfer ending at the first false, since length is then past the size.
      std::uint64_t room = file.size - length;
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
      if (take > 0) {
        if (!write_all(fd.get(), data, take)) {
          write_error = errno ? errno : EIO;
          return false;
        }
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(data), take);
        length += take;
      }
      if (take < size) {
        length += 1;
        return false;
      }
      return true;
    };
    FetchResult got = fetch_(url, {"Authorization: Bearer " + request.token, "tenant-id: " + request.tenant_id}, sink);
    // Our own reasons come before the transport's: a sink that stops the transfer can make the
    // fetch fail as well, and its error would hide the disk error or the excess size.
    if (write_error) return refuse(file.name + ": " + os_error_text(write_error));
    if (length > file.size)
      return refuse(file.name + ": size " + std::to_string(length) + " != " + std::to_string(file.size));
    if (!got.ok) return refuse(file.name + ": " + got.error);
    if (got.status < 200 || got.status > 299) return refuse(file.name + ": HTTP " + status_text(got.status));
    // Excess was caught above, so this catches a body that ended short.
    if (length != file.size)
      return refuse(file.name + ": size " + std::to_string(length) + " != " + std::to_string(file.size));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    if (hex(digest, sizeof digest) != file.sha256) return refuse(file.name + ": sha256 mismatch");
    // Synced and closed before the rename, so a file appears under its final name only once its
    // content has been written out without error.
    if (::fsync(fd.get()) != 0 || !fd.close()) return refuse(file.name + ": " + os_error_text(errno));
    if (::rename(part.c_str(), (assets / file.name).c_str()) != 0)
      return refuse(file.name + ": " + os_error_text(errno));

    // Counted only after the file is in place, so progress never runs ahead of the staged files.
    // The counts are running totals, not per-file amounts.
    counts.done += 1;
    counts.bytes += length;
    counts.file = file.name;
    if (progress) progress(counts);
  }

  bool moved_old = false;
  // symlink_status does not follow links, so even a dangling link at this place is moved aside. An
  // unreadable entry is not "not found" either, and the rename then reports the error.
  if (fs::symlink_status(folders.installed, ec).type() != fs::file_type::not_found) {
    if (int err = rename_(folders.installed, folders.backup)) return refuse(os_error_text(err));
    moved_old = true;
  }
  // Manifest and assets move together as one folder, so the new pack never appears in part.
  // Between the two renames no pack is installed for a moment.
  if (int err = rename_(folders.staging, folders.installed)) {
    // The previous pack goes back, so that a pack stays installed.
    if (moved_old) rename_(folders.backup, folders.installed);
    return refuse(os_error_text(err));
  }
  // The new pack is already in place, so a failure to delete the old one does not spoil the
  // result.
  fs::remove_all(folders.backup, ec);
  // Path bytes need not be UTF-8, but this text goes into a JSON answer, which requires it;
  // ill-formed bytes are replaced.
  return {true, decode_utf8_lossy(folders.installed.string())};
}

}  // namespace app
