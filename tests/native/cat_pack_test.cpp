// The installed pet pack: whether one counts as installed, and reading its files by relative path.
#include "app/cat_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "local_files_fixture.h"

namespace {

namespace fs = std::filesystem;
using local_files_test::TempDirTest;
using local_files_test::write_text;

// pack() only builds a path. The folder exists once a test creates it or calls install(), which
// lets tests begin without a pack.
class CatPack : public TempDirTest {
 protected:
  fs::path pack() const { return root() / "cat-pack"; }
  void install(std::string_view manifest = R"({"v":1})") {
    fs::create_directories(pack() / "assets");
    write_text(pack() / "manifest.json", manifest);
  }
};

TEST_F(CatPack, NamesTheFoldersInTheAppFolder) {
  // The three folders are siblings with fixed names, derived from the path alone.
  auto f = app::pack_folders("/d");
  EXPECT_EQ(f.installed, "/d/cat-pack");
  EXPECT_EQ(f.staging, "/d/cat-pack.new");
  EXPECT_EQ(f.backup, "/d/cat-pack.old");
}

TEST_F(CatPack, CountsAPackAsInstalledOnlyWithARegularManifest) {
  EXPECT_EQ(app::cat_pack_base(root()), std::nullopt) << "no pack folder";
  fs::create_directories(pack() / "assets");
  write_text(pack() / "assets" / "a.png", "x");
  EXPECT_EQ(app::cat_pack_base(root()), std::nullopt) << "assets without a manifest";
  // The name exists now but belongs to a folder, so checking for mere existence would wrongly
  // count the pack as installed.
  fs::create_directory(pack() / "manifest.json");
  EXPECT_EQ(app::cat_pack_base(root()), std::nullopt) << "a folder as manifest";
  // The folder has to go first, because the link created below takes the same name.
  fs::remove(pack() / "manifest.json");
  write_text(root() / "real.json", "{}");
  // The manifest check follows links, even to a target outside the pack. Reading is stricter: the
  // outer-link.png row below is refused.
  fs::create_symlink(root() / "real.json", pack() / "manifest.json");
  EXPECT_EQ(app::cat_pack_base(root()), pack().string()) << "a link to a regular file";
  EXPECT_EQ(app::cat_pack_base(""), std::nullopt) << "no app folder";
}

struct ReadCase {
  std::string name;
  bool installed;
  std::string rel;
  bool ok;
  std::string result;  // the bytes as text with ok, else the refusal
};

// The shared fixture is not parameterized itself, so the parameter interface is added beside it.
class CatPackRead : public CatPack, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CatPackRead, ReadsOnlyRegularFilesInsideThePack) {
  const auto& c = GetParam();
  // The file lies next to the pack folder, where "../secret.txt" or a link could reach it. A
  // refusal therefore cannot be explained by a missing target.
  write_text(root() / "secret.txt", "outside");
  if (c.installed) {
    install(R"({"files":[]})");
    // The explicit length keeps the leading NUL, at which a plain literal would end.
    write_text(pack() / "assets" / "a.png", std::string("\x00\xff\x7f", 3));
    write_text(pack() / "assets" / "empty.json", "");
    write_text(pack() / "assets" / "a..b", "dots");
    // A relative link target is resolved from the folder holding the link, so this one stays
    // inside the pack.
    fs::create_symlink("a.png", pack() / "assets" / "inner-link.png");
    fs::create_symlink(root() / "secret.txt", pack() / "assets" / "outer-link.png");
    // The pipe has no writer, so a reader that simply opened it would block.
    ASSERT_EQ(::mkfifo((pack() / "assets" / "pipe").c_str(), 0600), 0);
  }
  auto read = app::read_cat_file(root(), c.rel);
  // Stops here on a mismatch, because the result column means bytes in one case and a refusal text
  // in the other.
  ASSERT_EQ(read.ok, c.ok) << read.error;
  if (c.ok)
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.result);
  else
    EXPECT_EQ(read.error, c.result);
}

// The path is judged before the pack is looked for: "../x" without a pack gives "bad path", not
// "pack missing". Two dots are refused even within a name, though a..b exists. The NUL row is 15
// bytes long and would pass as manifest.json if cut at the NUL. An empty path means the pack
// folder itself and so gets the folder error. For missing files and folders the text carries the
// system error number, 2 or 21.
INSTANTIATE_TEST_SUITE_P(
    Table, CatPackRead,
    ::testing::Values(ReadCase{"Manifest", true, "manifest.json", true, R"({"files":[]})"},
                      ReadCase{"BinaryAsset", true, "assets/a.png", true, std::string("\x00\xff\x7f", 3)},
                      ReadCase{"EmptyFile", true, "assets/empty.json", true, ""},
                      ReadCase{"LinkInsideThePack", true, "assets/inner-link.png", true,
                               std::string("\x00\xff\x7f", 3)},
                      ReadCase{"LinkOutOfThePack", true, "assets/outer-link.png", false, "bad path"},
                      ReadCase{"Pipe", true, "assets/pipe", false, "bad path"},
                      ReadCase{"ParentSegment", true, "../secret.txt", false, "bad path"},
                      ReadCase{"ParentInside", true, "assets/../manifest.json", false, "bad path"},
                      ReadCase{"DotsInAName", true, "assets/a..b", false, "bad path"},
                      ReadCase{"Absolute", true, "/etc/passwd", false, "bad path"},
                      ReadCase{"Nul", true, std::string("manifest.json\0x", 15), false, "bad path"},
                      ReadCase{"PathCheckBeforePack", false, "../x", false, "bad path"},
                      ReadCase{"NoPack", false, "manifest.json", false, "pack missing"},
                      ReadCase{"Missing", true, "assets/none.png", false, "No such file or directory (os error 2)"},
                      ReadCase{"Folder", true, "assets", false, "Is a directory (os error 21)"},
                      ReadCase{"EmptyRelIsThePackFolder", true, "", false, "Is a directory (os error 21)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
