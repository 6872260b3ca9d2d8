/*
 * Checks an atomic file write and a size-limited read against real files under the fixture's
 * root(). The write tests follow one pattern: lay out an old state, call write_file_atomic, then
 * compare content, mode and folder listing, since a stray temporary would show up only in the
 * listing. Failures are provoked through the shape of the path or a file size limit. The read test
 * puts each kind of directory entry in one folder and expects either the full text or nullopt.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "framework/atomic_file.h"
#include "local_files_fixture.h"

namespace {

namespace fs = std::filesystem;
using local_files_test::mode_of;
using local_files_test::names_in;
using local_files_test::read_text;
using local_files_test::write_text;

class AtomicFile : public local_files_test::TempDirTest {};

class UmaskGuard {
 public:
  // umask() returns the mask it replaces, so one call both installs the new mask and saves the old
  // one. The mask belongs to the whole process and would leak into later tests if the destructor
  // did not put it back.
  explicit UmaskGuard(mode_t m) : old_(::umask(m)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(AtomicFile, CreatesTheFileWithExactlyTheModeWhateverTheUmask) {
  struct Case {
    // With 077 and 0644 a plain open() would create the file as 0600, and with 0777 as 0000, so
    // the mode has to be set independently of the mask.
    mode_t umask, mode;
  } cases[] = {{022, 0600}, {0, 0600}, {077, 0644}, {0, 0644}, {0777, 0644}};
  for (const auto& c : cases) {
    UmaskGuard guard(c.umask);
    fs::path file = root() / "f.json";
    ASSERT_TRUE(framework::write_file_atomic(file, "x", c.mode));
    EXPECT_EQ(mode_of(file), c.mode) << std::oct << c.umask << " " << c.mode;
    // The next case must create the file anew, not replace this one.
    fs::remove(file);
  }
}

TEST_F(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporary) {
  fs::path file = root() / "state.json";
  // The old text is longer than the new one on purpose: writing in place without truncating would
  // leave "newuch longer old content".
  write_text(file, "a much longer old content");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(framework::write_file_atomic(file, "new", 0600));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFile, ReplacesALinkInsteadOfWritingThroughIt) {
  fs::path elsewhere = root() / "elsewhere";
  write_text(elsewhere, "keep");
  fs::path file = root() / "auth.json";
  fs::create_symlink(elsewhere, file);
  ASSERT_TRUE(framework::write_file_atomic(file, "secret", 0600));
  EXPECT_EQ(read_text(elsewhere), "keep");
  // symlink_status looks at the entry itself; fs::status would follow a link and report a regular
  // file either way.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_EQ(read_text(file), "secret");
}

// Runs as root in CI, where permission bits do not stop a write: the folders below are made
// unusable by their shape instead.
TEST_F(AtomicFile, FailsWithoutTouchingAnythingWhenTheTargetCannotBeReplaced) {
  write_text(root() / "plain", "p");
  fs::create_directories(root() / "dir.json" / "inner");
  struct Case {
    fs::path file;
  } cases[] = {
      {root() / "plain" / "f.json"},    // the folder is a regular file
      {root() / "missing" / "f.json"},  // the folder does not exist
      {root() / "dir.json"},            // the target is a non-empty folder
      {fs::path()},
  };
  for (const auto& c : cases) EXPECT_FALSE(framework::write_file_atomic(c.file, "x", 0644)) << c.file;
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"dir.json", "plain"}));
  EXPECT_TRUE(fs::is_directory(root() / "dir.json" / "inner"));
}

TEST_F(AtomicFile, AFailedWriteKeepsTheOldContentAndRemovesTheTemporary) {
  fs::path file = root() / "state.json";
  write_text(file, "old");
  bool ok;
  {
    // The limit lets 4 of the 22 bytes through, so the write fails partway and not at opening. The
    // inner scope ends before the expectations run.
    local_files_test::FileSizeLimit limit(4);
    ok = framework::write_file_atomic(file, "longer than four bytes", 0644);
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFile, ReadsOnlySmallRegularFiles) {
  write_text(root() / "ten", "0123456789");
  write_text(root() / "empty", "");
  fs::create_symlink(root() / "ten", root() / "link");
  fs::create_directory(root() / "folder");
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a blocking
  // open would hang the test.
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    // The limit is inclusive: ten bytes pass with 10 and are refused with 9. An empty file with
    // limit 0 gives an empty string, which differs from nullopt.
    std::size_t limit;
    std::optional<std::string> expected;
  } cases[] = {
      {"ten", 10, "0123456789"},      {"ten", 9, std::nullopt},    {"empty", 0, ""},
      {"link", 100, std::nullopt},                                  // a link is not followed
      {"folder", 100, std::nullopt},  {"fifo", 100, std::nullopt},  // and opening it does not block
      {"missing", 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::read_small_file(root() / c.name, c.limit), c.expected) << c.name;
}

}  // namespace
