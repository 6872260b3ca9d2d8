/*
 * Turns a downloaded update bundle into one staged executable beside the target. program_of_bundle
 * passes on a bundle that is itself a program; otherwise unpack reads it as gzip, inflates it
 * piece by piece and feeds each piece to a TarReader, which writes the wanted member straight into
 * a second staged file. Archive content is streamed, so apart from fixed buffers just headers and
 * small name records are held in memory. Errors travel as text, with an empty string meaning
 * success, and a failed run discards both staged files.
 */
#include "framework/bundle_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/updater.h"

namespace framework {
namespace fs = std::filesystem;

namespace {

// Tar works in units of this size: a header fills one block, and an entry's content is padded up
// to a whole number of them.
constexpr std::size_t kBlock = 512;
constexpr std::string_view kNotAProgram =
    "The update bundle is neither a program for this system nor an archive holding one.";
constexpr std::string_view kNoMember = "The update archive holds no ";
constexpr std::string_view kBadArchive = "The update archive is damaged.";

// Parses a tar number field. Spaces and NULs before the first digit are skipped, and the first one
// after a digit ends the number, so "0000644" followed by NUL gives 420. A field without digits,
// or with any other character, gives nullopt rather than 0.
std::optional<std::uint64_t> octal(std::string_view field) {
  std::uint64_t value = 0;
  bool digits = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    // The bound is the largest value that can still be multiplied by 8 and take another digit
    // without wrapping.
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return value;
}

// A name that fills its whole field has no NUL; find then returns npos and substr keeps the full
// field.
std::string text_field(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

bool checksum_ok(std::string_view header) {
  auto stored = octal(header.substr(148, 8));
  if (!stored) return false;
  std::uint64_t sum = 0;
  // The checksum is computed as if its own eight bytes were spaces, because it is stored after
  // summing. The cast matters: bytes above 127 would be added as negative numbers where char is
  // signed.
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == *stored;
}

// Trailing slashes are dropped first, so "bin/app/" and "bin/app" both give "app". The result
// points into the caller's string.
std::string_view last_component(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads tar blocks as the decompressor hands them out, writing the wanted member's bytes.
class TarReader {
 public:
  // Keeps a reference to `out`, which must outlive the reader.
  TarReader(std::string wanted, Staged& out) : wanted_(std::move(wanted)), out_(out) {}

  // False with error() set when the archive cannot be read or written out.
  bool feed(std::string_view bytes) {
    while (!bytes.empty() && !done_) {
      // Pieces may end anywhere, even inside a header. While remaining_ is above zero the bytes
      // belong to the current entry's content and padding; otherwise they go towards the next
      // header in header_.
      if (remaining_ > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
        if (!take(bytes.substr(0, n))) return false;
        bytes.remove_prefix(n);
        remaining_ -= n;
        // Runs only after the padding too has been consumed, so the next byte starts a header.
        if (remaining_ == 0 && !finish_entry()) return false;
        continue;
      }
      std::size_t n = std::min(kBlock - header_.size(), bytes.size());
      header_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (header_.size() == kBlock && !start_entry()) return false;
    }
    return true;
  }

  bool found() const { return found_; }
  bool done() const { return done_; }
  // True when input stopped in the middle of an entry or header, which unpack uses to tell a
  // truncated archive from one without the member.
  bool in_entry() const { return remaining_ > 0 || !header_.empty(); }
  const std::string& error() const { return error_; }

 private:
  enum class Kind { Skip, Member, LongName, Pax };

  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  bool start_entry() {
    // header_ must be empty again before any return, since feed tells from its size how much of
    // the next header is still needed.
    std::string header = std::move(header_);
    header_.clear();
    // Without a found member, zero blocks are passed over and reading goes on.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
      done_ = found_;  // an end marker; the member, if it was there, has been written
      return true;
    }
    if (!checksum_ok(header)) return fail(std::string(kBadArchive));
    auto size = octal(std::string_view(header).substr(124, 12));
    if (!size) return fail(std::string(kBadArchive));
    std::string name = text_field(std::string_view(header).substr(0, 100));
    std::string_view magic = std::string_view(header).substr(257, 5);
    if (magic == "ustar") {
      std::string prefix = text_field(std::string_view(header).substr(345, 155));
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // A long name describes just the entry after it, so it is taken and reset here; left in place
    // it would rename later entries as well.
    if (long_name_) name = *std::exchange(long_name_, std::nullopt);
    char type = header[156];
    // Directories, links and other types stay at Skip: their content is counted off but not
    // stored.
    kind_ = Kind::Skip;
    if (type == 'L') {
      kind_ = Kind::LongName;
    } else if (type == 'x') {
      kind_ = Kind::Pax;
    } else if ((type == '0' || type == '\0') && last_component(name) == wanted_ && !found_) {
      // Refused before a single byte of the member is written to the staged file.
      if (*size > kMaxBundleBytes) return fail("The update archive's program is larger than the updater accepts.");
      kind_ = Kind::Member;
      found_ = true;
    }
    // These entries are collected in memory, so their size is capped at 64 KiB.
    if ((kind_ == Kind::LongName || kind_ == Kind::Pax) && *size > 64 * 1024) return fail(std::string(kBadArchive));
    entry_size_ = *size;
    // Rounds up to whole blocks: 700 bytes become 1024, 512 stay 512 and 0 stays 0. The size field
    // has 12 octal digits, below 2^36, so the sum cannot overflow.
    remaining_ = (*size + kBlock - 1) / kBlock * kBlock;
    taken_ = 0;
    meta_.clear();
    // feed calls finish_entry only after consuming content, so an empty entry has to be finished
    // here.
    if (remaining_ == 0) return finish_entry();
    return true;
  }

  bool take(std::string_view bytes) {
    // Only the entry's own bytes count; the rest of its last block is padding.
    std::uint64_t useful = entry_size_ > taken_ ? std::min<std::uint64_t>(entry_size_ - taken_, bytes.size()) : 0;
    std::string_view data = bytes.substr(0, static_cast<std::size_t>(useful));
    // Counts padding as well. With a 700-byte entry and 600 bytes taken, a final piece of 424
    // bytes yields 100 useful ones, and later padding yields none.
    taken_ += bytes.size();
    if (kind_ == Kind::Member) {
      if (std::string e = write_staged(out_, data); !e.empty()) return fail(e);
    } else if (kind_ == Kind::LongName || kind_ == Kind::Pax) {
      meta_.append(data);
    }
    return true;
  }

  bool finish_entry() {
    if (kind_ == Kind::LongName) long_name_ = text_field(meta_);
    if (kind_ == Kind::Pax) {
      // Records "<length> <key>=<value>\n"; only the path matters here.
      std::string_view rest = meta_;
      while (!rest.empty()) {
        auto space = rest.find(' ');
        auto length = space == std::string_view::npos ? std::nullopt : octal_decimal(rest.substr(0, space));
        // The length counts the whole record, including its own digits, the space and the newline.
        // It must exceed the position of the space, or the subtraction below would wrap. "16
        // path=bin/app" plus newline has its space at 2, which leaves 13 bytes for the record.
        if (!length || *length <= space || *length > rest.size()) return fail(std::string(kBadArchive));
        std::string_view record = rest.substr(space + 1, *length - space - 1);
        if (record.ends_with('\n')) record.remove_suffix(1);
        if (record.starts_with("path=")) long_name_ = std::string(record.substr(5));
        rest.remove_prefix(*length);
      }
    }
    // Ends the reading as soon as the member is complete; feed ignores whatever follows.
    if (kind_ == Kind::Member) done_ = true;
    kind_ = Kind::Skip;
    return true;
  }

  // Reads decimal digits, not octal. Six digits at most keep the value from overflowing and are
  // enough for records within the 64 KiB cap.
  static std::optional<std::size_t> octal_decimal(std::string_view digits) {
    std::size_t value = 0;
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
  }

  std::string wanted_;
  Staged& out_;
  std::string header_;
  std::optional<std::string> long_name_;
  std::string meta_;
  Kind kind_ = Kind::Skip;
  // entry_size_ is the content without padding; remaining_ and taken_ count with padding, down and
  // up.
  std::uint64_t entry_size_ = 0, remaining_ = 0, taken_ = 0;
  bool found_ = false, done_ = false;
  std::string error_;
};

// Looks for the two bytes that open a gzip stream; a shorter or unreadable file gives false.
bool is_gzip(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  std::array<unsigned char, 2> head{};
  return fd && ::pread(fd.get(), head.data(), head.size(), 0) == 2 && head[0] == 0x1f && head[1] == 0x8b;
}

std::string unpack(const fs::path& archive, std::string wanted, Staged& out) {
  UniqueFd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return std::string(kBadArchive);
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper and nothing else.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::string(kBadArchive);
  // Declared after inflateInit2 has succeeded, so each later return frees the inflate state
  // exactly once.
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  TarReader tar(wanted, out);
  std::array<unsigned char, 64 * 1024> input{};
  std::array<unsigned char, 64 * 1024> output{};
  std::uint64_t inflated = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END && !tar.done()) {
    ssize_t n = ::read(in.get(), input.data(), input.size());
    if (n < 0) return std::string(kBadArchive);
    if (n == 0) break;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(n);
    // One input buffer can inflate to many output buffers, so each is handed to the reader before
    // the next inflate call overwrites it.
    while (z.avail_in > 0 && rc != Z_STREAM_END && !tar.done()) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return std::string(kBadArchive);
      std::size_t got = output.size() - z.avail_out;
      inflated += got;
      // Counts skipped members too, so a small archive cannot expand without limit.
      if (inflated > 2 * kMaxBundleBytes) return std::string(kBadArchive);
      if (!tar.feed(std::string_view(reinterpret_cast<const char*>(output.data()), got))) return tar.error();
    }
  }
  if (tar.done()) return {};
  // The stream must have ended cleanly between entries before the member can be reported as
  // absent; anything else counts as damage.
  if (tar.found() || tar.in_entry() || rc != Z_STREAM_END) return std::string(kBadArchive);
  return std::string(kNoMember) + wanted + ".";
}

}  // namespace

std::string program_of_bundle(const fs::path& target, Staged bundle, Staged& program) {
  // Removes the bundle's staged file on each return, unless its path has been cleared.
  struct Discard {
    Staged& s;
    ~Discard() { discard_staged(s); }
  } discard{bundle};
  if (check_executable(bundle.path).empty()) {
    program = std::move(bundle);
    // The file now belongs to `program`; an empty path keeps the guard from unlinking it.
    bundle.path.clear();
    return {};
  }
  if (!is_gzip(bundle.path)) return std::string(kNotAProgram);
  Staged out;
  if (std::string e = stage_beside(target, out); !e.empty()) return e;
  std::string error = unpack(bundle.path, target.filename().string(), out);
  // The member passes the same check as a bare program, since a matching name says nothing about
  // its content.
  if (error.empty()) error = check_executable(out.path);
  if (!error.empty()) {
    discard_staged(out);
    return error;
  }
  program = std::move(out);
  return {};
}

}  // namespace framework
