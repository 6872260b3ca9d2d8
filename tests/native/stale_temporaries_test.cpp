/*
 * Checks the sweep that clears temporaries left by killed atomic writes. The first test covers the
 * name parser alone; the others run remove_stale_app_temporaries on folders made under the
 * fixture's root(). Leftovers come either from real children killed while inside write_file_atomic
 * or from files written by hand under chosen names. The killed writes tie the sweep to the names
 * the writer really uses, while the handmade ones mark out which names, folders and kinds of entry
 * it must leave alone.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/stale_temporaries.h"
#include "framework/atomic_file.h"
#include "local_files_fixture.h"

namespace {

namespace fs = std::filesystem;
using local_files_test::names_in;
using local_files_test::read_text;
using local_files_test::write_text;

// The last `.tmp-` ends the target, and two decimal numbers and eight lower-case hex digits must
// follow it. A target may itself contain `.tmp-`: `.a.tmp-9.tmp-1-2-00000000` gives `a.tmp-9`, not
// `a`.
TEST(AtomicTempName, ReadsTheTargetOnlyFromTheWritersOwnForm) {
  struct Case {
    std::string name;
    // A returned view may point into the name it was read from; `cases` owns the names, so they
    // outlive the comparison.
    std::optional<std::string_view> target;
  } cases[] = {
      {".auth-cache.json.tmp-4242-0-0123abcd", "auth-cache.json"},
      {".window-state.json.tmp-1-17-ffffffff", "window-state.json"},
      {".a.tmp-9.tmp-1-2-00000000", "a.tmp-9"},
      {".tidlo-logs-1767225600123.txt.tmp-77-3-deadbeef", "tidlo-logs-1767225600123.txt"},
      {"auth-cache.json.tmp-4242-0-0123abcd", std::nullopt},    // no leading dot
      {"..tmp-4242-0-0123abcd", std::nullopt},                  // no target
      {".auth-cache.json.tmp-4242-0-0123abc", std::nullopt},    // seven hex digits
      {".auth-cache.json.tmp-4242-0-0123abcde", std::nullopt},  // nine
      {".auth-cache.json.tmp-4242-0-0123ABCD", std::nullopt},   // the writer uses lower case
      {".auth-cache.json.tmp--0-0123abcd", std::nullopt},
      {".auth-cache.json.tmp-4242--0123abcd", std::nullopt},
      {".auth-cache.json.tmp-42x-0-0123abcd", std::nullopt},
      {".auth-cache.json.tmp-+42-0-0123abcd", std::nullopt},
      {".auth-cache.json.tmp-4242-0-0123abcd-1", std::nullopt},
      {".auth-cache.json.tmp-4242-0123abcd", std::nullopt},
      {".auth-cache.json.tmp", std::nullopt},
      {".auth-cache.json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::atomic_temp_target(c.name), c.target) << c.name;
}

class StaleTemporaries : public local_files_test::TempDirTest {
 protected:
  // Built anew from root() on each call, so a test can alter its own copy without affecting later
  // calls.
  framework::Paths paths() const {
    framework::Paths p;
    p.app_data = root() / "share" / "cn.velqo.tidloapp";
    p.app_log = root() / "state" / "cn.velqo.tidloapp" / "logs";
    p.downloads = root() / "Downloads";
    return p;
  }
  // The base set-up goes first because paths() needs root(). The log folder is not created here.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(paths().app_data);
    fs::create_directories(*paths().downloads);
  }
};

// The child is killed by the file size limit in the middle of its write, as a crash would end it.
void write_and_die_midway(const fs::path& file) {
  // The limits and the signal setting are applied in a child so that they do not bind the test
  // process.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // SIGXFSZ dumps core by default, and a limit of zero keeps core files out of the run. SIG_DFL
    // matters too: with the signal ignored, the write would fail with an error and the child would
    // live on.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGXFSZ, SIG_DFL);
    // Files may grow to 8 bytes, far fewer than the JSON below holds, so the write cannot finish.
    rlimit small{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // If this call returned, _exit(0) would end the child normally and the parent's WIFSIGNALED
    // check would fail.
    framework::write_file_atomic(file, R"({"token":"partial-secret","account":"a","refresh_token":"r"})", 0600);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

TEST_F(StaleTemporaries, RemovesWhatAKilledWriteLeftAndKeepsTheFile) {
  const fs::path dir = paths().app_data;
  write_text(dir / "auth-cache.json", "old");
  write_text(dir / "window-state.json", "{}");
  // Three deaths on one target must leave three separate temporaries, so the sweep has several to
  // find.
  for (int i = 0; i < 3; ++i) write_and_die_midway(dir / "auth-cache.json");
  write_and_die_midway(dir / "window-state.json");
  write_and_die_midway(*paths().downloads / "tidlo-logs-1767225600123.txt");
  // Two real files plus four temporaries: three for one target, one for the other. Without this
  // check the test could pass with nothing to clean up.
  ASSERT_EQ(names_in(dir).size(), 6u);
  // The temporary alone, since the export died before it got its final name.
  ASSERT_EQ(names_in(*paths().downloads).size(), 1u);

  app::remove_stale_app_temporaries(paths());
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"auth-cache.json", "window-state.json"}));
  EXPECT_EQ(read_text(dir / "auth-cache.json"), "old");
  EXPECT_EQ(names_in(*paths().downloads), std::vector<std::string>{});
}

TEST_F(StaleTemporaries, TouchesOnlyOurTemporariesInOurFolders) {
  const fs::path data = paths().app_data, downloads = *paths().downloads;
  const fs::path outside = root() / "outside";
  fs::create_directories(outside);
  write_text(outside / "precious", "keep");
  fs::create_directories(data / "cat-pack");
  fs::create_directories(data / "webkit");

  struct Case {
    fs::path path;
    bool removed;
  } files[] = {
      {data / ".auth-cache.json.tmp-4242-0-0123abcd", true},
      {data / ".window-state.json.tmp-1-9-00000000", true},
      {downloads / ".tidlo-logs-0.txt.tmp-5-0-abcdef01", true},
      {data / "auth-cache.json", false},
      {data / ".auth-cache.json.tmp-4242-0-0123ABCD", false},
      {data / ".notes.json.tmp-4242-0-0123abcd", false},            // not a file this program replaces
      {data / ".tidlo-logs-0.txt.tmp-5-0-abcdef01", false},         // exports go to the downloads folder
      {downloads / ".auth-cache.json.tmp-4242-0-0123abcd", false},  // and nothing else does
      {downloads / ".tidlo-logs-.txt.tmp-5-0-abcdef01", false},
      {downloads / ".tidlo-logs-1x.txt.tmp-5-0-abcdef01", false},
      {downloads / ".report.txt.tmp-5-0-abcdef01", false},
      {data / "cat-pack" / ".auth-cache.json.tmp-4242-0-0123abcd", false},  // subfolders are not entered
      {data / "webkit" / ".window-state.json.tmp-1-9-00000000", false},
      {paths().app_log / ".auth-cache.json.tmp-4242-0-0123abcd", false},
  };
  // SetUp does not make the log folder, which the last case writes into.
  fs::create_directories(paths().app_log);
  for (const auto& f : files) write_text(f.path, "x");
  // A link or a folder under a temporary's name is not a temporary; the link's target is kept.
  const fs::path link = data / ".auth-cache.json.tmp-7-0-11111111";
  fs::create_symlink(outside / "precious", link);
  const fs::path folder = data / ".window-state.json.tmp-7-1-22222222";
  // The folder has content, so a recursive delete would be noticed below.
  fs::create_directories(folder / "inside");

  app::remove_stale_app_temporaries(paths());
  for (const auto& f : files) EXPECT_EQ(fs::exists(fs::symlink_status(f.path)), !f.removed) << f.path;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(outside / "precious"), "keep");
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

TEST_F(StaleTemporaries, DoesNotFollowALinkedFolderNorCreateMissingOnes) {
  // The downloads folder is a link to a folder elsewhere.
  const fs::path elsewhere = root() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path temp = elsewhere / ".tidlo-logs-3.txt.tmp-5-0-abcdef01";
  write_text(temp, "x");
  // The folder is still empty after SetUp, so a plain remove frees its name for the link.
  fs::remove(*paths().downloads);
  fs::create_directory_symlink(elsewhere, *paths().downloads);
  app::remove_stale_app_temporaries(paths());
  EXPECT_TRUE(fs::exists(temp));

  // A data folder that does not exist, no downloads folder at all, and paths left at their
  // defaults: the sweep must return from each and create nothing.
  framework::Paths missing = paths();
  missing.app_data = root() / "nowhere" / "app";
  missing.downloads = std::nullopt;
  app::remove_stale_app_temporaries(missing);
  app::remove_stale_app_temporaries(framework::Paths{});
  EXPECT_FALSE(fs::exists(root() / "nowhere"));
}

}  // namespace
