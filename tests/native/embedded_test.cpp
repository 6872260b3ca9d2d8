/*
 * Tests the page files that are built into the program: finding one by request path, choosing its
 * media type, and inflating its bytes. The lookup tests use hand-made entries without data, while
 * the set tests compare the generated fixture set with the folder on disk. The last tests run the
 * `embedgen` tool as a child process inside a temporary folder and check its exit code, its error
 * text and the source it writes.
 */
#include "framework/embedded.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. It is handed to `posix_spawn` so that the tool
// inherits the test's environment.
extern char** environ;

namespace framework {
// Built by embedgen from the fixture folder.
std::span<const EmbeddedFile> fixture_page_files();
}  // namespace framework

namespace {

namespace fs = std::filesystem;
using framework::EmbeddedFile;

// Must be the folder the embedded set was generated from, because the tests compare the two file
// by file.
const fs::path kFixture = TIDLO_FIXTURE_PAGE;

// An entry with a path and a type but no data, enough for lookups but not for `inflate`.
EmbeddedFile entry(std::string_view path) { return {path, framework::mime_for(path), nullptr, 0, 0, {}}; }

// Reads in binary so the bytes compare exactly. A file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `mkdtemp` overwrites the X's in place, so it needs a writable string. The clean-up passes an
// error code, so a failed removal does not throw out of the destructor.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tidlo-embed-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct ToolRun {
  // Stays -1 when the tool could not be started, and is -1 as well when a signal ended it.
  int exit_code = -1;
  std::string err;
};

ToolRun run_embedgen(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path err_file = scratch / "embedgen.err";
  std::vector<std::string> argv_s = {TIDLO_EMBEDGEN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken once `argv_s` is complete, since a later insertion could move the
  // strings and leave them dangling.
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the tool's standard error to a file that is emptied on each run. A file needs no reader
  // while the test waits, where a full pipe would block the tool.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ToolRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.err = read_file(err_file);
  return run;
}

// The first match wins: `/both` serves the exact file although `/both.html` exists, and `/pair`
// serves `/pair.html` before `/pair/index.html`. Whatever matches nothing gets the root index, so
// the page can handle its own routes. Query and fragment are cut off first, percent escapes are
// decoded, and a missing leading slash is allowed.
TEST(ResolvePagePath, FallsBackFromExactToHtmlToFolderIndexToRootIndex) {
  const std::vector<EmbeddedFile> files = {
      entry("/index.html"), entry("/about.html"), entry("/docs/index.html"), entry("/assets/app.js"), entry("/both"),
      entry("/both.html"),  entry("/pair.html"),  entry("/pair/index.html"), entry("/a b.txt"),
  };
  const struct {
    std::string_view request;
    std::string_view served;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/both", "/both"},
      {"/pair", "/pair.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"about", "/about.html"},
      {"/missing/page", "/index.html"},
      {"/about?tab=2#top", "/about.html"},
      {"/assets/app.js?v=3", "/assets/app.js"},
      {"/index.html#frag", "/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/bad%zzescape", "/index.html"},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* f = framework::resolve_page_path(files, c.request);
    ASSERT_NE(f, nullptr) << c.request;
    EXPECT_EQ(f->path, c.served) << c.request;
  }
}

// The last fallback needs a root index, and without one the result is null. `find_file` has no
// fallbacks at all, so `/about` does not find `/about.html`.
TEST(ResolvePagePath, AnswersNothingWithoutARootIndex) {
  const std::vector<EmbeddedFile> files = {entry("/about.html")};
  EXPECT_EQ(framework::resolve_page_path(files, "/missing"), nullptr);
  EXPECT_EQ(framework::resolve_page_path({}, "/"), nullptr);
  EXPECT_EQ(framework::find_file(files, "/about"), nullptr);
}

// The extension comes from the last path segment, so `/dir.js/file` has none. Its case is ignored
// and a query is cut off. Unknown or missing extensions get the general binary type.
TEST(MimeFor, TypesByExtension) {
  const struct {
    std::string_view path, mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/assets/x.mjs", "text/javascript"},
      {"/assets/style.css", "text/css"},
      {"/cat-pack/manifest.json", "application/json"},
      {"/vite.svg", "image/svg+xml"},
      {"/qel/qelin.png", "image/png"},
      {"/qel/fly/v7v_flap_03_blank.webp", "image/webp"},
      {"/a.jpg", "image/jpeg"},
      {"/favicon.ico", "image/x-icon"},
      {"/font.woff2", "font/woff2"},
      {"/robots.txt", "text/plain"},
      {"/UPPER.PNG", "image/png"},
      {"/data.bin", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/assets/app.js?v=1", "text/javascript"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::mime_for(c.path), c.mime) << c.path;
}

TEST(EmbeddedSet, HoldsEveryFixtureFileSortedWithItsBytes) {
  const auto files = framework::fixture_page_files();
  std::vector<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    if (e.is_regular_file()) on_disk.push_back("/" + e.path().lexically_relative(kFixture).generic_string());
  }
  // The directory walk has no defined order, so the names are sorted before they are matched by
  // index with the embedded set, which must be sorted the same way.
  std::sort(on_disk.begin(), on_disk.end());
  ASSERT_EQ(files.size(), on_disk.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const EmbeddedFile& f = files[i];
    EXPECT_EQ(f.path, on_disk[i]);
    EXPECT_EQ(f.mime, framework::mime_for(f.path));
    const std::optional<std::string> raw = framework::inflate(f);
    ASSERT_TRUE(raw.has_value()) << f.path;
    // The leading slash has to go: joining an absolute path to the fixture folder would replace
    // the folder.
    EXPECT_EQ(*raw, read_file(kFixture / f.path.substr(1))) << f.path;
    EXPECT_EQ(f.raw_size, raw->size());
  }
}

// The digests belong to the exact bytes of the two fixture scripts, so editing a script means
// updating its row. Other file types carry an empty digest.
TEST(EmbeddedSet, RecordsAScriptDigestForScriptsOnly) {
  const auto files = framework::fixture_page_files();
  const struct {
    std::string_view path, digest;
  } cases[] = {
      {"/assets/app-4f2a9c1e.js", "'sha256-HxeT4a3N9BufeAIHCj7FDW2Ai9jBa1TCTJxC7QyvpH4='"},
      {"/assets/helper-0a1b2c3d.mjs", "'sha256-Opv6Gt0Nn/NcdlnDlwEFjsgtSxTvbE2V42vPhI5BO7Y='"},
      {"/index.html", ""},
      {"/assets/style-7b3d0e5a.css", ""},
      {"/logo.svg", ""},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* f = framework::find_file(files, c.path);
    ASSERT_NE(f, nullptr) << c.path;
    EXPECT_EQ(f->digest, c.digest) << c.path;
    if (!c.digest.empty()) {
      // Two quotes, the seven characters of `sha256-` and 44 of base64 for a 32-byte hash make 53.
      EXPECT_EQ(f->digest.size(), 53u);
    }
  }
}

// A size that is one off either way, or a stream cut by two bytes, must give no result rather than
// partial data. The unchanged entry is inflated at the end to show that the refusals come from the
// changes.
TEST(Inflate, RefusesAStreamWhoseSizeDiffersFromTheRecordedOne) {
  const EmbeddedFile* f = framework::find_file(framework::fixture_page_files(), "/index.html");
  ASSERT_NE(f, nullptr);
  EmbeddedFile longer = *f;
  longer.raw_size += 1;
  EmbeddedFile shorter = *f;
  shorter.raw_size -= 1;
  EmbeddedFile truncated = *f;
  truncated.size -= 2;
  EXPECT_FALSE(framework::inflate(longer).has_value());
  EXPECT_FALSE(framework::inflate(shorter).has_value());
  EXPECT_FALSE(framework::inflate(truncated).has_value());
  EXPECT_TRUE(framework::inflate(*f).has_value());
}

// A nested `docs/index.html` does not count as the root index, and `absent` is never created.
// Besides failing with a fitting message, the tool must leave no output file that a later build
// step could pick up.
TEST(Embedgen, RefusesAFolderWithoutFilesOrWithoutIndex) {
  TempDir tmp;
  fs::create_directories(tmp.path / "empty" / "sub");
  fs::create_directories(tmp.path / "noindex" / "docs");
  std::ofstream(tmp.path / "noindex" / "docs" / "index.html") << "<p>not the root</p>";
  std::ofstream(tmp.path / "noindex" / "app.js") << "1";

  const struct {
    const char* folder;
    const char* message;
  } cases[] = {{"empty", "no files"}, {"noindex", "index.html"}, {"absent", "not a folder"}};
  for (const auto& c : cases) {
    const fs::path out = tmp.path / (std::string(c.folder) + ".cpp");
    const ToolRun run = run_embedgen({(tmp.path / c.folder).string(), out.string()}, tmp.path);
    EXPECT_NE(run.exit_code, 0) << c.folder;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.folder << ": " << run.err;
    EXPECT_FALSE(fs::exists(out)) << c.folder;
  }
}

// Equal input has to give equal output, and an output that is already right must keep its time
// stamp, so that a build does not recompile it.
TEST(Embedgen, WritesTheSameSourceAgainWithoutTouchingIt) {
  TempDir tmp;
  const fs::path first = tmp.path / "first.cpp";
  const fs::path second = tmp.path / "second.cpp";
  ASSERT_EQ(run_embedgen({kFixture.string(), first.string()}, tmp.path).exit_code, 0);
  ASSERT_EQ(run_embedgen({kFixture.string(), second.string()}, tmp.path).exit_code, 0);
  EXPECT_EQ(read_file(first), read_file(second));

  // Set a day back, so that a rewrite shows even where the file system keeps coarse times.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(first, old_time);
  ASSERT_EQ(run_embedgen({kFixture.string(), first.string()}, tmp.path).exit_code, 0);
  EXPECT_EQ(fs::last_write_time(first), old_time);

  const fs::path copy = tmp.path / "page";
  fs::copy(kFixture, copy, fs::copy_options::recursive);
  // Changes a copy of the page, so the shared fixture folder stays as it is. The changed content
  // must make the tool write the file again.
  std::ofstream(copy / "index.html", std::ios::app) << "<!-- changed -->";
  ASSERT_EQ(run_embedgen({copy.string(), first.string()}, tmp.path).exit_code, 0);
  EXPECT_NE(fs::last_write_time(first), old_time);
  EXPECT_NE(read_file(first), read_file(second));
}

}  // namespace
