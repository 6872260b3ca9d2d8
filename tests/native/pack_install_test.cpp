// Installing a pet pack against a small HTTP server on the loopback: checks, failures and the swap.
#include "app/pack_install.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/cat_pack.h"
#include "app/pack_fetch.h"
#include "local_files_fixture.h"
#include "support/fake_http.h"

namespace {

namespace fs = std::filesystem;
using local_files_test::read_text;
using local_files_test::TempDirTest;
using local_files_test::write_text;

// Gives the digest as lower-case hex, high half of each byte first: 0x6d becomes "6d" by way of 6
// and 13. The tests use it for the digest a request expects.
std::string sha256_hex(std::string_view bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Where the installer asks for the asset `name` of a pack whose base is the server's "/admin-api".
std::string asset(const std::string& name) { return "/admin-api/vintra/tidlo/cat/asset?name=" + name; }

// The two manifests differ only in their value, so reading manifest.json tells which pack is in
// place.
const std::string kOldManifest = R"({"v":"old"})";
const std::string kNewManifest = R"({"v":"new"})";

// Starts every test with a pack already installed under root(): a manifest, keep.png, which
// requests keep by default, and a.png, which the tests try to replace. The server and the progress
// list are new for each test too.
class PackInstall : public TempDirTest {
 protected:
  void SetUp() override {
    // The base class makes the folder that everything below is written into.
    TempDirTest::SetUp();
    fs::create_directories(root() / "cat-pack" / "assets");
    write_text(root() / "cat-pack" / "manifest.json", kOldManifest);
    write_text(root() / "cat-pack" / "assets" / "keep.png", "kept");
    write_text(root() / "cat-pack" / "assets" / "a.png", "old a");
  }

  // The base ends in a slash while asset() has a single slash after "admin-api", so downloads are
  // answered only if the installer joins the two without doubling it.
  app::PackRequest request(std::vector<app::PackFile> files, std::vector<std::string> keep = {"keep.png"}) {
    return {server.url("/admin-api/"), "tok", "1", kNewManifest, std::move(files), std::move(keep)};
  }

  // Reads the manifest through the app's own functions and the assets straight from disk. a.png
  // matters most: failing installs offer "new a" for it, so "old a" shows that nothing of the new
  // pack got through.
  void expect_old_pack_whole() {
    ASSERT_EQ(app::cat_pack_base(root()), (root() / "cat-pack").string());
    auto m = app::read_cat_file(root(), "manifest.json");
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(std::string(m.bytes.begin(), m.bytes.end()), kOldManifest);
    EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "keep.png"), "kept");
    EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "a.png"), "old a");
  }

  test_support::FakeHttp server;
  std::vector<app::PackProgress> progress;
  // Captures this, so it must not be called after the fixture is gone. Each report is copied,
  // which lets a test inspect the sequence after the install returns.
  std::function<void(const app::PackProgress&)> record = [this](const app::PackProgress& p) { progress.push_back(p); };
};

// The kept list also names "x/y" and "none", which the old pack doesn't have; the install must
// succeed without them. a.png exists in the old pack but is downloaded, so its new content must
// win.
TEST_F(PackInstall, InstallsDownloadsAndKeptFilesAndReportsEachDownload) {
  server.ok(asset("a.png"), "new a");
  server.ok(asset("b.png"), "bb");
  app::PackInstaller installer(root(), app::http_fetch(10));
  auto result = installer.install(
      request({{"a.png", 5, sha256_hex("new a")}, {"b.png", 2, sha256_hex("bb")}}, {"keep.png", "x/y", "none"}),
      record);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, (root() / "cat-pack").string());
  EXPECT_EQ(read_text(root() / "cat-pack" / "manifest.json"), kNewManifest);
  EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "a.png"), "new a");
  EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "b.png"), "bb");
  EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "keep.png"), "kept");
  // After a successful swap neither the set-aside pack nor the staging folder may remain, and no
  // partial download may have moved into place with the new pack.
  EXPECT_FALSE(fs::exists(root() / "cat-pack.old"));
  EXPECT_FALSE(fs::exists(root() / "cat-pack.new"));
  EXPECT_FALSE(fs::exists(root() / "cat-pack" / "download.part"));
  ASSERT_EQ(progress.size(), 2u);
  // done and bytes are running totals that include the file just finished: 1 file and 5 bytes,
  // then 2 files and 5 + 2 = 7 bytes.
  EXPECT_EQ(progress[0].done, 1u);
  EXPECT_EQ(progress[0].bytes, 5u);
  EXPECT_EQ(progress[0].file, "a.png");
  EXPECT_EQ(progress[1].done, 2u);
  EXPECT_EQ(progress[1].total, 2u);
  EXPECT_EQ(progress[1].bytes, 7u);
  EXPECT_EQ(progress[1].bytes_total, 7u);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The requests are kept as raw text, so these checks cover the exact path and headers sent, in
  // download order.
  EXPECT_NE(reqs[0].find("GET /admin-api/vintra/tidlo/cat/asset?name=a.png HTTP/1.1"), std::string::npos);
  EXPECT_NE(reqs[0].find("Authorization: Bearer tok\r\n"), std::string::npos);
  EXPECT_NE(reqs[0].find("tenant-id: 1\r\n"), std::string::npos);
}

// Neither "fresh" nor "app" exists beforehand, so the installer has to create both. With no files
// and nothing to keep, the pack is just its manifest.
TEST_F(PackInstall, AFirstPackMakesTheAppFolderTheUsersAlone) {
  fs::path app_data = root() / "fresh" / "app";
  app::PackInstaller installer(app_data, app::http_fetch(10));
  auto result = installer.install(request({}, {}), record);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(local_files_test::mode_of(app_data), 0700u);
  EXPECT_EQ(app::cat_pack_base(app_data), (app_data / "cat-pack").string());
}

// link.png is on the kept list and its target is readable, so only a check on the link itself can
// leave it out. The install still succeeds and keeps the ordinary file.
TEST_F(PackInstall, AKeptLinkOutOfThePackIsNotCopied) {
  write_text(root() / "outside.txt", "secret");
  fs::create_symlink(root() / "outside.txt", root() / "cat-pack" / "assets" / "link.png");
  app::PackInstaller installer(root(), app::http_fetch(10));
  auto result = installer.install(request({}, {"link.png", "keep.png"}), record);
  ASSERT_TRUE(result.ok) << result.text;
  // symlink_status doesn't follow the link, so even a dangling link copied into the new pack would
  // be caught.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "cat-pack" / "assets" / "link.png")));
  EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "keep.png"), "kept");
  // Kept files come from disk: they cause no request and no progress report.
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(server.requests().empty());
}

// One way for the download of a.png to fail. The table fills the fields by position, so a new
// field or a changed order means updating each row.
struct FailCase {
  std::string name;
  std::string raw;   // the server's whole answer for a.png; empty: the connection is dropped
  std::string sha;   // empty: the right digest of "new a"
  std::string base;  // empty: the test server
  std::string token;
  std::string refusal;  // empty: only checked to start with "a.png: "
};

// Joins the installed-pack fixture with the table, so each row runs with its own folder and
// server.
class PackInstallFails : public PackInstall, public ::testing::WithParamInterface<FailCase> {};

TEST_P(PackInstallFails, RefusesAndLeavesTheInstalledPackWhole) {
  const auto& c = GetParam();
  server.answer(asset("a.png"), {c.raw});
  app::PackInstaller installer(root(), app::http_fetch(10));
  // The expected size is 5 in every row, the length of "new a"; the size refusals in the table are
  // measured against it.
  auto req = request({{"a.png", 5, c.sha.empty() ? sha256_hex("new a") : c.sha}});
  if (!c.base.empty()) req.base_url = c.base;
  req.token = c.token;
  auto result = installer.install(req, record);
  EXPECT_FALSE(result.ok);
  // Rows without a fixed text are those where the connection breaks, whose wording comes from the
  // transport; the file name in front is still required.
  if (c.refusal.empty())
    EXPECT_TRUE(result.text.starts_with("a.png: ")) << result.text;
  else
    EXPECT_EQ(result.text, c.refusal);
  // A file is reported only once it has passed its checks, so a failed first file leaves the list
  // empty.
  EXPECT_TRUE(progress.empty());
  expect_old_pack_whole();
  EXPECT_FALSE(fs::exists(root() / "cat-pack" / "download.part"));
}

// Ends after a header line, not after the blank line, so each row can add Content-Length and must
// close the headers itself.
const std::string kOkHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n";

// ShortBody declares its 3 bytes honestly and fails the size check, while CutBody promises 5 and
// sends 2, which is a transport error. The long body has no length at all; reading stops at 5 + 1
// = 6 bytes, enough to know it is too big. The redirect is reported as a plain 302 because
// following it would take the token to another host. The line break in the last token would
// otherwise start a header of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, PackInstallFails,
    ::testing::Values(FailCase{"ChecksumMismatch", kOkHead + "Content-Length: 5\r\n\r\nnew b", "", "", "tok",
                               "a.png: sha256 mismatch"},
                      FailCase{"UpperCaseDigest", kOkHead + "Content-Length: 5\r\n\r\nnew a",
                               "6D" + sha256_hex("new a").substr(2), "", "tok", "a.png: sha256 mismatch"},
                      FailCase{"ShortBody", kOkHead + "Content-Length: 3\r\n\r\nnew", "", "", "tok",
                               "a.png: size 3 != 5"},
                      FailCase{"LongBodyStopsOneBytePastItsSize", kOkHead + "\r\n" + std::string(100000, 'x'), "", "",
                               "tok", "a.png: size 6 != 5"},
                      FailCase{"Unauthorized", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno", "", "",
                               "tok", "a.png: HTTP 401 Unauthorized"},
                      FailCase{"UnknownStatus", "HTTP/1.1 599 Odd\r\nContent-Length: 0\r\n\r\n", "", "", "tok",
                               "a.png: HTTP 599 <unknown status code>"},
                      FailCase{"DroppedConnection", "", "", "", "tok", ""},
                      FailCase{"CutBody", kOkHead + "Content-Length: 5\r\n\r\nne", "", "", "tok", ""},
                      FailCase{"RedirectToAnotherHost",
                               "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:1/steal\r\nContent-Length: 0\r\n\r\n",
                               "", "", "tok", "a.png: HTTP 302 Found"},
                      FailCase{"PlainHttpOffLoopback", "", "", "http://example.invalid/api", "tok",
                               "a.png: refusing to send the token to an address that is not https"},
                      FailCase{"ControlCharacterInToken", kOkHead + "Content-Length: 5\r\n\r\nnew a", "", "",
                               "t\r\nX-Evil: 1", "a.png: invalid header value"}),
    [](const auto& info) { return info.param.name; });

// Names are checked when their turn comes, not up front: a.png is already fetched and reported
// when "b c" is refused. The one request shows the refusal comes before any download of the bad
// name, so its empty digest plays no part.
TEST_F(PackInstall, RefusesABadNameAfterTheEarlierDownloads) {
  server.ok(asset("a.png"), "new a");
  app::PackInstaller installer(root(), app::http_fetch(10));
  auto result = installer.install(request({{"a.png", 5, sha256_hex("new a")}, {"b c", 1, ""}}), record);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "bad file name b c");
  EXPECT_EQ(progress.size(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
  expect_old_pack_whole();
}

// These names get past the name check and their downloads match size and digest; the failure comes
// only when the file is to be put at a path that is a folder.
TEST_F(PackInstall, ANameThatIsAFolderFailsWhenItsDownloadIsWritten) {
  for (std::string name : {"", ".", ".."}) {
    server.ok(asset(name), "x");
    app::PackInstaller installer(root(), app::http_fetch(10));
    auto result = installer.install(request({{name, 1, sha256_hex("x")}}), record);
    EXPECT_FALSE(result.ok) << name;
    // The system's text differs by name (a folder, the folder itself, its parent); only the name leads.
    EXPECT_TRUE(result.text.starts_with(name + ": ") && result.text.ends_with(")")) << result.text;
    expect_old_pack_whole();
  }
  // One request per name proves that each download did take place, while the empty progress list
  // shows that none counted as finished.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(progress.empty());
}

TEST_F(PackInstall, RefusesASecondInstallWhileOneRuns) {
  server.ok(asset("a.png"), "new a");
  // Set before the thread starts, so the first install is certain to be stuck in its download when
  // the second one is tried.
  server.hold(asset("a.png"));
  app::PackInstaller installer(root(), app::http_fetch(10));
  // Written by the thread and read only after join, so it needs no lock.
  app::InstallResult first;
  // Passes no callback, since record would append to the fixture's list from another thread.
  std::thread t([&] { first = installer.install(request({{"a.png", 5, sha256_hex("new a")}}), nullptr); });
  // Without this wait the second call could win the race and be the one that runs.
  ASSERT_TRUE(server.wait_for_request(asset("a.png")));
  auto second = installer.install(request({}), nullptr);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "a pet pack install is already running");
  // The manifest is in staging before the downloads end, and it must survive the second call: a
  // refused install may not clear a folder the running one is using.
  EXPECT_TRUE(fs::exists(root() / "cat-pack.new" / "manifest.json")) << "the running install's staging folder";
  // The answer has to be let go before join, which would otherwise wait on a download that is
  // still held back.
  server.release();
  t.join();
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(read_text(root() / "cat-pack" / "assets" / "a.png"), "new a");
}

// The injected rename fails on its second call only. The first really moves the old pack aside and
// later calls work again, so the installer is able to undo the move.
TEST_F(PackInstall, PutsThePreviousPackBackWhenTheNewOneCannotTakeItsPlace) {
  server.ok(asset("a.png"), "new a");
  int renames = 0;
  app::PackInstaller installer(root(), app::http_fetch(10), [&](const fs::path& from, const fs::path& to) {
    if (++renames == 2) return EACCES;
    // The hook returns 0 or an errno value, and the installer turns that number into its message:
    // EACCES is 13, hence "(os error 13)".
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  });
  auto result = installer.install(request({{"a.png", 5, sha256_hex("new a")}}), record);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Permission denied (os error 13)");
  expect_old_pack_whole();
}

// Here every rename fails, so nothing could be moved back: the old pack can be whole only if it
// was never touched before the first rename.
TEST_F(PackInstall, AFailedFirstRenameLeavesThePackInPlace) {
  app::PackInstaller installer(root(), app::http_fetch(10), [](const fs::path&, const fs::path&) { return EBUSY; });
  auto result = installer.install(request({}), record);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Device or resource busy (os error 16)");
  expect_old_pack_whole();
}

// Checks the address rule by itself, without a server. Scheme and host ignore case, and plain http
// passes only when the whole host is a loopback name or address.
TEST(PackAddress, SendsTheTokenOnlyOverHttpsOrToTheLoopback) {
  // The refused rows are near misses: "localhost" as a mere prefix of a longer host, or before an
  // "@", where it is a user name and the host is evil.example. An unclosed "[::1" and an https
  // address without a host are refused as malformed, and ftp is refused even to the loopback.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://h.example/x", true},
      {"HTTPS://h.example", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},
      {"http://[::1]:9/x", true},
      {"HTTP://LOCALHOST/x", true},
      {"http://[::1", false},
      {"http://localhost.evil.example/", false},
      {"http://h.example/x", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost@evil.example/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed address
  // tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(app::token_may_go_to(c.url), c.allowed) << c.url;
}

}  // namespace
