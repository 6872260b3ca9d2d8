// A fresh folder per test for the local-file tests, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace local_files_test {

// Each test works in a folder of its own: SetUp makes it before the body runs and TearDown deletes
// it with whatever the test left there. A derived fixture that overrides SetUp must call this one
// first, since root() is an empty path until then.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and the final name can
    // be read only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tidlo-lf-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed cleanup here instead of throwing out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Replaces any earlier content. The parent folder must already exist, since opening a stream
// creates only the file.
inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that can't be opened gives nullopt, which keeps it apart from an empty file, whose result
// is "".
inline std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at a link itself, not its target. The mask drops the file type, so 0100644 becomes
// 0644; the failure value has bits above 07777 and can't equal a real result.
inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

// Names in `dir` other than the ones listed, e.g. a temporary left behind.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so sorting is what lets a test compare the result with
  // a literal list.
  std::sort(out.begin(), out.end());
  return out;
}

// Makes writes past `bytes` fail in this process, as a full disk would, while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ kills the process; with it ignored, the write past the limit returns an
    // error the tested code can handle. Both the limit and the signal action apply to the whole
    // process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action_);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit small = old_limit_;
    // Only the soft limit drops. Lowering the hard one too would stop an unprivileged process from
    // raising it again in the destructor.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // A copy would restore the saved settings a second time, perhaps while another limit is in
  // force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // The limit goes back before the signal action, so at no point can a write exceed the small
  // limit with the default action in place.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }

 private:
  struct sigaction old_action_ {};
  rlimit old_limit_{};
};

}  // namespace local_files_test
