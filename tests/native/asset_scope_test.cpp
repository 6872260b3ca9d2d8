/*
 * Checks the path from an asset address to the bytes served: encoding the address, turning scope
 * globs into root folders, resolving a request against those roots, and cutting out a byte range.
 * The AssetScope fixture builds a real folder tree for each test, since links, a fifo and
 * canonical paths need a file system; the remaining tests work on made-up paths and headers.
 * Status 403 stands for a request outside the scope or not for a regular file, and 404 for a path
 * inside a root where nothing exists.
 */
#include "framework/asset_scope.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using framework::RangeRequest;

// Must equal the start of what asset_url returns, because url_path removes exactly this many
// characters.
constexpr std::string_view kOrigin = "tidlo-asset://localhost";

// The request path the engine hands over for an address made by asset_url.
std::string url_path(const fs::path& p) { return framework::asset_url(p).substr(kOrigin.size()); }
// Drops the leading slash too, leaving only the encoded text: "/d/app" becomes "%2Fd%2Fapp". Tests
// can then put their own separators and escapes around it.
std::string encoded(const std::string& text) { return url_path(text).substr(1); }

// <app>/cat-pack with a manifest and images, the sign-in and window files beside it,
// a sibling folder whose name starts the same, and links pointing in and out.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tidlo-scope-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. Making the result
    // canonical matters when the temporary folder is itself reached through a link: served paths
    // are compared with paths built from base_.
    base_ = fs::canonical(::mkdtemp(tmpl.data()));
    app_ = base_ / "app";
    pack_ = app_ / "cat-pack";
    fs::create_directories(pack_ / "assets");
    fs::create_directories(app_ / "cat-pack2");
    write(pack_ / "manifest.json", R"({"name":"pack"})");
    write(pack_ / "assets" / "idle.png", "0123456789");
    write(pack_ / "a b%#?字.json", "odd");
    write(app_ / "window-state.json", "{}");
    write(app_ / "cat-pack2" / "x", "sibling");
    // A relative link target is resolved from the folder that holds the link, so this one reaches
    // the window file in app_ and "up" is app_ itself.
    fs::create_symlink("../window-state.json", pack_ / "evil.json");
    fs::create_symlink("..", pack_ / "up");
    fs::create_symlink("assets/idle.png", pack_ / "alias.png");
    ::mkfifo((pack_ / "pipe").c_str(), 0600);
    fs::create_symlink(app_, base_ / "app-link");
    roots_ = {pack_};
  }
  // remove_all deletes links without following them, so "up" and "app-link" do not lead it back
  // into the tree.
  void TearDown() override { fs::remove_all(base_); }

  // The temporary stream closes at the end of the statement, so the text is written before the
  // next step. The parent folder must already exist, as the stream does not create it.
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

  fs::path base_, app_, pack_;
  std::vector<fs::path> roots_;
};

// Escapes are decoded once. "%252e%252e" therefore becomes the literal name "%2e%2e", which is
// merely absent from the pack and gives 404, while "%2e%2e" becomes ".." and gives 403. A ".."
// component is refused even when it leads back inside, but "." is accepted. A missing file outside
// gets the same 403 as an existing one.
TEST_F(AssetScope, ServesOnlyRegularFilesInsideThePackFolder) {
  const std::string pack = encoded(pack_.string());
  const struct {
    std::string name;
    std::string request;
    int status;
    fs::path served;
  } cases[] = {
      {"file inside", url_path(pack_ / "manifest.json"), 200, pack_ / "manifest.json"},
      {"nested file", url_path(pack_ / "assets" / "idle.png"), 200, pack_ / "assets" / "idle.png"},
      {"odd characters", url_path(pack_ / "a b%#?字.json"), 200, pack_ / "a b%#?字.json"},
      {"link to a file inside", url_path(pack_ / "alias.png"), 200, pack_ / "assets" / "idle.png"},
      {"plain slashes", "/" + pack_.string() + "/manifest.json", 200, pack_ / "manifest.json"},
      {"dot component", url_path(pack_.string() + "/./manifest.json"), 200, pack_ / "manifest.json"},
      {"dot-dot", url_path(pack_.string() + "/../window-state.json"), 403, {}},
      {"dot-dot back inside", url_path(pack_.string() + "/assets/../manifest.json"), 403, {}},
      {"encoded dot-dot", "/" + pack + "%2F%2e%2e%2Fwindow-state.json", 403, {}},
      {"encoded slash", "/" + pack_.string() + "%2F..%2Fwindow-state.json", 403, {}},
      {"double-encoded dot-dot", "/" + pack + "%2F%252e%252e%252Fwindow-state.json", 404, {}},
      {"NUL", url_path(pack_ / "manifest.json") + "%00.png", 403, {}},
      {"malformed escape", "/" + pack + "%2Fmanifest%zz", 403, {}},
      {"relative path", url_path("cat-pack/manifest.json"), 403, {}},
      {"relative after host", "/" + encoded("app/cat-pack/manifest.json"), 403, {}},
      {"link pointing out", url_path(pack_ / "evil.json"), 403, {}},
      {"through a folder link out", url_path(pack_ / "up" / "window-state.json"), 403, {}},
      {"directory", url_path(pack_ / "assets"), 403, {}},
      {"the pack folder itself", url_path(pack_), 403, {}},
      {"fifo", url_path(pack_ / "pipe"), 403, {}},
      {"sibling with the same prefix", url_path(app_ / "cat-pack2" / "x"), 403, {}},
      {"window-state file beside the pack", url_path(app_ / "window-state.json"), 403, {}},
      {"missing file inside", url_path(pack_ / "assets" / "walk.png"), 404, {}},
      {"missing folder inside", url_path(pack_ / "nope" / "walk.png"), 404, {}},
      {"missing file outside", url_path(app_ / "nope.json"), 403, {}},
      {"empty", "", 403, {}},
      {"root folder", "/%2F", 403, {}},
  };
  for (const auto& c : cases) {
    const framework::AssetLookup r = framework::resolve_asset(c.request, roots_);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << c.request;
    if (c.status == 200) {
      // The path returned is the resolved one: a request for alias.png is expected to name
      // assets/idle.png.
      EXPECT_EQ(r.path, c.served) << c.name;
    }
  }
}

// Links are resolved on both sides before comparing, so either spelling of the folder matches the
// other. The last request still fails, because its real location is beside the pack.
TEST_F(AssetScope, ComparesCanonicalRoots) {
  // The scope names the pack through a link; requests name the real folder, and back.
  const std::vector<fs::path> linked = {base_ / "app-link" / "cat-pack"};
  EXPECT_EQ(framework::resolve_asset(url_path(pack_ / "manifest.json"), linked).status, 200);
  EXPECT_EQ(framework::resolve_asset(url_path(base_ / "app-link" / "cat-pack" / "manifest.json"), roots_).status, 200);
  EXPECT_EQ(framework::resolve_asset(url_path(base_ / "app-link" / "window-state.json"), linked).status, 403);
}

// An empty root list refuses even a file that exists. A root that is not on disk yet still marks a
// boundary: requests below it give 404 and others 403.
TEST_F(AssetScope, RefusesEverythingWithoutRootsAndFindsNothingBeforeThePackExists) {
  EXPECT_EQ(framework::resolve_asset(url_path(pack_ / "manifest.json"), {}).status, 403);
  const std::vector<fs::path> not_installed = {app_ / "cat-pack.next"};
  EXPECT_EQ(framework::resolve_asset(url_path(app_ / "cat-pack.next" / "manifest.json"), not_installed).status, 404);
  EXPECT_EQ(framework::resolve_asset(url_path(pack_ / "manifest.json"), not_installed).status, 403);
}

// The file holds ten bytes, so "bytes=-3" covers offsets 7 to 9 and returns "789", and a start of
// 10 is already past the end. A reversed range is ignored and the whole file is sent with 200.
// Scope comes before the range: the outside file gives 403 despite a valid header.
TEST_F(AssetScope, ServesWholeFilesRangesAndRefusals) {
  const std::string png = url_path(pack_ / "assets" / "idle.png");
  const struct {
    std::string name;
    std::string request;
    std::string range;
    int status;
    std::string body;
  } cases[] = {
      {"whole file", png, "", 200, "0123456789"},
      {"first byte", png, "bytes=0-0", 206, "0"},
      {"suffix", png, "bytes=-3", 206, "789"},
      {"open end", png, "bytes=4-", 206, "456789"},
      {"past the end", png, "bytes=10-", 416, ""},
      {"ignored range", png, "bytes=5-2", 200, "0123456789"},
      {"outside", url_path(app_ / "window-state.json"), "bytes=0-0", 403, ""},
      {"missing", url_path(pack_ / "gone.png"), "", 404, ""},
      {"link pointing out", url_path(pack_ / "evil.json"), "", 403, ""},
  };
  for (const auto& c : cases) {
    const framework::AssetReply r = framework::serve_asset(c.request, c.range, roots_);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    // The size is the length of the whole file, not of the body: it stays 10 for a one-byte part
    // and for the empty 416 reply.
    if (c.status == 200 || c.status == 206 || c.status == 416) {
      EXPECT_EQ(r.size, 10u) << c.name;
    }
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r.mime, "image/png") << c.name;
    }
  }
  const framework::AssetReply part = framework::serve_asset(png, "bytes=2-4", roots_);
  // Both ends are inclusive, so 2-4 is three bytes.
  EXPECT_EQ(part.range.first, 2u);
  EXPECT_EQ(part.range.last, 4u);
}

// Slashes are escaped as well, so the whole file path forms a single segment after the host.
// Characters outside ASCII are escaped byte by byte in UTF-8, which makes three escapes for the
// one in the second address.
TEST(AssetUrl, EncodesLikeEncodeURIComponent) {
  EXPECT_EQ(framework::asset_url("/home/u/.local/share/cn.velqo.tidloapp/cat-pack/manifest.json"),
            "tidlo-asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcn.velqo.tidloapp%2Fcat-pack%2Fmanifest.json");
  EXPECT_EQ(framework::asset_url("/a b/c%d#e?f&g=h+i/字.png"),
            "tidlo-asset://localhost/%2Fa%20b%2Fc%25d%23e%3Ff%26g%3Dh%2Bi%2F%E5%AD%97.png");
  EXPECT_EQ(framework::asset_url("/-_.!~*'()"), "tidlo-asset://localhost/%2F-_.!~*'()");
}

// Roots keep the order of the globs, and a folder reached twice is listed once: when both data
// variables are "/d/app", four globs yield one root. The trailing slash of "/l/app/" leaves no
// double separator. A variable that is unset, empty or relative contributes no root.
TEST(ScopeRoots, TurnsPackGlobsIntoFolders) {
  const std::string_view globs[] = {
      "$APPDATA/cat-pack/**",
      "$APPLOCALDATA/cat-pack/**",
      "$RESOURCE/resources/cat-pack/**",
      "$RESOURCE/cat-pack/**",
      "$APPDATA/cat-pack/**/*",
      "$APPLOCALDATA/cat-pack/**/*",
      "$RESOURCE/resources/cat-pack/**/*",
      "$RESOURCE/cat-pack/**/*",
  };
  const struct {
    std::string name;
    framework::ScopeVars vars;
    std::vector<fs::path> roots;
  } cases[] = {
      {"app data only", {{"APPDATA", "/d/app"}, {"APPLOCALDATA", "/d/app"}}, {"/d/app/cat-pack"}},
      {"separate local data",
       {{"APPDATA", "/d/app"}, {"APPLOCALDATA", "/l/app/"}},
       {"/d/app/cat-pack", "/l/app/cat-pack"}},
      {"with resources",
       {{"APPDATA", "/d/app"}, {"APPLOCALDATA", "/d/app"}, {"RESOURCE", "/opt/tidlo"}},
       {"/d/app/cat-pack", "/opt/tidlo/resources/cat-pack", "/opt/tidlo/cat-pack"}},
      {"empty and relative variables", {{"APPDATA", ""}, {"APPLOCALDATA", "rel/app"}}, {}},
      {"no variables", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::scope_roots(globs, c.vars), c.roots) << c.name;
}

// A glob counts only when a fixed absolute folder is followed by a closing wildcard for everything
// below it. A narrower pattern such as "*.json" is dropped, not widened to its folder. Variable
// names match as a whole, so $APPDATAX is not read as $APPDATA followed by an X.
TEST(ScopeRoots, DropsGlobsItCannotBoundToAFolder) {
  const framework::ScopeVars vars = {{"APPDATA", "/d/app"}};
  const struct {
    std::string_view glob;
    std::vector<fs::path> roots;
  } cases[] = {
      {"$APPDATA/**", {"/d/app"}},
      {"/srv/pack/**", {"/srv/pack"}},
      {"$APPDATA/cat-pack/*.json", {}},
      {"$APPDATA/cat-pack/**/*.png", {}},
      {"$APPDATA/cat-*/**", {}},
      {"$APPDATA/cat-pack", {}},
      {"$APPDATAX/cat-pack/**", {}},
      {"$HOME/**", {}},
      {"cat-pack/**", {}},
      {"**", {}},
  };
  for (const auto& c : cases) {
    const std::string_view one[] = {c.glob};
    EXPECT_EQ(framework::scope_roots(one, vars), c.roots) << c.glob;
  }
}

// Satisfiable ranges are clamped to the file: for 100 bytes, "-10" gives 90 to 99, "0-999" ends at
// 99 and "-500" starts at 0. A well-formed range that covers no byte is Unsatisfiable, including
// "-0", any range of an empty file, and a start too large for 64 bits. Malformed, reversed or
// multiple ranges are None. Letter case and the spaces shown in "Bytes = 1-2 " make no difference.
TEST(ParseRange, ReadsSingleByteRanges) {
  using Kind = RangeRequest::Kind;
  const struct {
    std::string_view header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-0", 100, Kind::Satisfiable, 0, 0},
      {"bytes=-10", 100, Kind::Satisfiable, 90, 99},
      {"bytes=5-", 100, Kind::Satisfiable, 5, 99},
      {"bytes=10-19", 100, Kind::Satisfiable, 10, 19},
      {"bytes=0-999", 100, Kind::Satisfiable, 0, 99},
      {"bytes=-500", 100, Kind::Satisfiable, 0, 99},
      {"bytes=99-99", 100, Kind::Satisfiable, 99, 99},
      {"Bytes = 1-2 ", 100, Kind::Satisfiable, 1, 2},
      {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=100-200", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=-1", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=18446744073709551616-", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=3-1", 100, Kind::None, 0, 0},
      {"", 100, Kind::None, 0, 0},
      {"garbage", 100, Kind::None, 0, 0},
      {"bytes=", 100, Kind::None, 0, 0},
      {"bytes=-", 100, Kind::None, 0, 0},
      {"bytes=a-b", 100, Kind::None, 0, 0},
      {"bytes=1", 100, Kind::None, 0, 0},
      {"bytes=--1", 100, Kind::None, 0, 0},
      {"bytes=+1-2", 100, Kind::None, 0, 0},
      {"bytes=0-1,5-6", 100, Kind::None, 0, 0},
      {"items=0-1", 100, Kind::None, 0, 0},
  };
  for (const auto& c : cases) {
    const RangeRequest r = framework::parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << '"' << c.header << "\" of " << c.size;
    // The bounds are compared only for a satisfiable range; the zeros in the other rows are
    // placeholders.
    if (c.kind == Kind::Satisfiable) {
      EXPECT_EQ(r.range.first, c.first) << c.header;
      EXPECT_EQ(r.range.last, c.last) << c.header;
    }
  }
}

}  // namespace
