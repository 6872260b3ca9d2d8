// Build tool: turns the page's build folder into a C++ source holding its files Brotli-compressed.
// Usage: embedgen <dist-dir> <out.cpp> [function]
// The source defines framework::<function>() (default embedded_files) returning the set.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "framework/embedded.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string web_path;
  fs::path source;
  std::string compressed;
  std::size_t raw_size = 0;
  std::string digest;
};

struct Failure {
  std::string message;
};

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure{"cannot read " + file.string()};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + file.string()};
  return bytes;
}

std::string compress(const std::string& raw, const fs::path& source) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) throw Failure{"too large to compress: " + source.string()};
  std::string out(size, '\0');
  const BROTLI_BOOL ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                               raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                               reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) throw Failure{"compression failed: " + source.string()};
  out.resize(size);
  return out;
}

// "'sha256-<standard Base64 of the SHA-256 digest>'", the form a script source list takes.
std::string script_digest(const std::string& raw) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_Digest(raw.data(), raw.size(), md, &md_len, EVP_sha256(), nullptr) != 1) throw Failure{"SHA-256 failed"};
  std::string b64(4 * ((md_len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), md, static_cast<int>(md_len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

bool is_script(std::string_view path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

std::vector<Entry> collect(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) throw Failure{"not a folder: " + dist.string()};
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path rel = it->path().lexically_relative(dist);
    entries.push_back({"/" + rel.generic_string(), it->path(), {}, 0, {}});
  }
  if (ec) throw Failure{"cannot list " + dist.string() + ": " + ec.message()};
  if (entries.empty()) throw Failure{dist.string() + " holds no files"};
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.web_path < b.web_path; });
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.web_path == "/index.html"; })) {
    throw Failure{dist.string() + " has no index.html"};
  }
  return entries;
}

void fill(Entry& e) {
  const std::string raw = read_all(e.source);
  e.raw_size = raw.size();
  e.compressed = compress(raw, e.source);
  if (is_script(e.web_path)) e.digest = script_digest(raw);
}

// Quality 11 is slow; the files are independent.
void compress_all(std::vector<Entry>& entries) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) fill(entries[i]);
  };
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, entries.size());
  std::vector<std::future<void>> jobs;
  for (std::size_t i = 0; i < workers; ++i) jobs.push_back(std::async(std::launch::async, work));
  for (auto& job : jobs) job.get();
}

// Octal escapes always take three digits, so a following digit never joins them; '?' is
// escaped so no trigraph can form.
void put_escaped(std::string& out, unsigned char c) {
  if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
    out += static_cast<char>(c);
    return;
  }
  out += '\\';
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) put_escaped(out, static_cast<unsigned char>(c));
  return out + '"';
}

// One literal split over lines of about 100 characters.
void put_data(std::ostringstream& out, std::string_view bytes) {
  static constexpr std::size_t kLine = 100;
  std::string line;
  for (const char c : bytes) {
    put_escaped(line, static_cast<unsigned char>(c));
    if (line.size() >= kLine) {
      out << "    \"" << line << "\"\n";
      line.clear();
    }
  }
  if (!line.empty() || bytes.empty()) out << "    \"" << line << "\"\n";
}

bool is_identifier(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  return !s.empty() && alpha(s.front()) &&
         std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

std::string generate(const std::vector<Entry>& entries, std::string_view function) {
  std::ostringstream out;
  out << "// Generated by embedgen from the page's build folder. Do not edit.\n"
         "#include \"framework/embedded.h\"\n\n"
         "namespace framework {\n\n";
  if (function != "embedded_files") out << "std::span<const EmbeddedFile> " << function << "();\n\n";
  out << "namespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr unsigned char kData" << i << "[] =\n";
    put_data(out, entries[i].compressed);
    out << "    ;\n\n";
  }
  out << "constexpr EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    out << "    {" << literal(e.web_path) << ", " << literal(framework::mime_for(e.web_path)) << ", kData" << i << ", "
        << e.compressed.size() << ", " << e.raw_size << ", " << literal(e.digest) << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> " << function << "() { return kFiles; }\n\n"
      << "}  // namespace framework\n";
  return out.str();
}

void write_if_changed(const fs::path& out, const std::string& text) {
  std::error_code ec;
  if (fs::exists(out, ec)) {
    if (read_all(out) == text) return;
  }
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  const fs::path tmp = out.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.close();
    if (!f) throw Failure{"cannot write " + tmp.string()};
  }
  fs::rename(tmp, out, ec);
  if (ec) throw Failure{"cannot write " + out.string() + ": " + ec.message()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && !is_identifier(argv[3]))) {
    std::fprintf(stderr, "usage: embedgen <dist-dir> <out.cpp> [function]\n");
    return 2;
  }
  const std::string_view function = argc == 4 ? argv[3] : "embedded_files";
  try {
    std::vector<Entry> entries = collect(argv[1]);
    compress_all(entries);
    write_if_changed(argv[2], generate(entries, function));
  } catch (const Failure& f) {
    std::fprintf(stderr, "embedgen: %s\n", f.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embedgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
