/*
 * Checks how the three login values are turned into JSON text, parsed back, and kept in one file.
 * The text tests call serialize_auth_cache and parse_auth_cache directly; the file tests go
 * through save_auth_cache and load_auth_cache and compare the stored bytes with the serializer's
 * output. Saving and loading must agree on what is acceptable, so a value that could not be loaded
 * again is refused at saving and the previous file stays in place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/auth_cache.h"
#include "local_files_fixture.h"

namespace {

namespace fs = std::filesystem;
using app::AuthCache;
using local_files_test::mode_of;
using local_files_test::names_in;
using local_files_test::read_text;
using local_files_test::write_text;

TEST(AuthCacheText, SerialisesCompactlyEscapingOnlyWhatJsonRequires) {
  struct Case {
    AuthCache cache;
    std::string text;
  } cases[] = {
      {{"t", "a", "r"}, R"({"token":"t","account":"a","refresh_token":"r"})"},
      {{"", "", ""}, R"({"token":"","account":"","refresh_token":""})"},
      {{"q\"b\\", "l\nf", std::string("\x01\x1f\x7f\t\r\b\f", 7)},
       R"({"token":"q\"b\\","account":"l\nf","refresh_token":"\u0001\u001f)"
       "\x7f"
       R"(\t\r\b\f"})"},
      {{std::string("n\0n", 3), "/slash", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
       "{\"token\":\"n\\u0000n\",\"account\":\"/slash\",\"refresh_token\":\"\xE4\xB8\xAD\xE6\x96\x87 "
       "\xF0\x9F\x98\x80\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::serialize_auth_cache(c.cache), c.text);
    EXPECT_EQ(app::parse_auth_cache(c.text), c.cache) << c.text;
  }
}

TEST(AuthCacheText, ParsesTheObjectAndArrayFormsOnly) {
  const std::optional<AuthCache> none;
  const AuthCache abc{"a", "b", "c"};
  struct Case {
    std::string text;
    std::optional<AuthCache> expected;
  } cases[] = {
      {R"({"token":"a","account":"b","refresh_token":"c"})", abc},
      {R"({"refresh_token":"c","token":"a","account":"b"})", abc},
      {R"({"token":"a","expires":123,"account":"b","x":{"token":"z"},"refresh_token":"c"})", abc},
      {" \r\n\t{\"token\" : \"a\",\n\"account\":\"b\" , \"refresh_token\":\"c\"}\n ", abc},
      {R"(["a","b","c"])", abc},
      {R"({"tok\u0065n":"a","account":"b","refresh_token":"c"})", abc},
      {R"({"token":"\u00e9\"\\\n","account":"","refresh_token":""})", AuthCache{"\xC3\xA9\"\\\n", "", ""}},

      {R"({"token":"a","account":"b"})", none},
      {R"({"token":"a","account":"b","refresh_token":null})", none},
      {R"({"token":"a","account":"b","refresh_token":1})", none},
      {R"({"token":"a","account":"b","refresh_token":["c"]})", none},
      {R"({"token":"a","account":"b","refresh_token":"c","token":"a"})", none},
      {R"({"token":"a","account":"b","refresh_token":"c","tok\u0065n":"d"})", none},
      {R"({"Token":"a","account":"b","refresh_token":"c"})", none},
      {R"(["a","b"])", none},
      {R"(["a","b","c","d"])", none},
      {R"(["a","b",null])", none},
      {R"(["a","b",["c"]])", none},
      {R"({"token":"a","account":"b","refresh_token":"c"} x)", none},
      {"\xEF\xBB\xBF[\"a\",\"b\",\"c\"]", none},
      {"\f[\"a\",\"b\",\"c\"]", none},
      {R"("a")", none},
      {"null", none},
      {"", none},
      {"[\"a\",\"b\",\"\xFF\"]", none},
      {R"(["a","b","\udc00"])", none},
      {"{\"x\":" + std::string(200, '[') + std::string(200, ']') + R"(,"token":"a","account":"b","refresh_token":"c"})",
       none},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_auth_cache(c.text), c.expected) << c.text;
}

class AuthCacheFile : public local_files_test::TempDirTest {
 protected:
  // Nothing in the fixture creates this nested folder, so a first save has to make the missing
  // parents itself.
  fs::path dir() const { return root() / "share" / "cn.velqo.tidloapp"; }
  fs::path file() const { return dir() / "auth-cache.json"; }
};

TEST_F(AuthCacheFile, RoundTripsEveryKindOfValue) {
  const AuthCache cases[] = {
      {"eyJhbGciOi.x.y", "alice@example.org", "r-123"},
      {"", "", ""},
      {"with \"quote\"", "back\\slash", "line\nfeed"},
      {"\x01", "\xE5\xBC\xA0\xE4\xB8\x89", "tab\there"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(app::save_auth_cache(dir(), c));
    // The file holds the serialized text and nothing more, not even a final line feed.
    EXPECT_EQ(read_text(file()), app::serialize_auth_cache(c));
    EXPECT_EQ(app::load_auth_cache(dir()), c);
  }
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"auth-cache.json"});
}

TEST_F(AuthCacheFile, IsOwnerOnlyInAPrivateFolderAlsoOverAWiderOldFile) {
  // Folder and file start out wider than wanted, so the test fails if modes are applied only to
  // newly created entries.
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  write_text(file(), "old");
  ::chmod(file().c_str(), 0644);
  ASSERT_TRUE(app::save_auth_cache(dir(), {"t", "a", "r"}));
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(dir()), 0700u);
}

TEST_F(AuthCacheFile, AnswersFalseAndKeepsTheOldFileWhenItCannotWrite) {
  ASSERT_TRUE(app::save_auth_cache(dir(), {"t", "a", "r"}));
  // Dereferencing relies on the asserted save above having produced the file.
  const std::string before = *read_text(file());
  // As root, permission bits do not stop a write; a folder path running through a regular file does.
  write_text(root() / "file", "");
  EXPECT_FALSE(app::save_auth_cache(root() / "file" / "app", {"t", "a", "r"}));
  EXPECT_FALSE(app::save_auth_cache(fs::path(), {"t", "a", "r"}));
  // A value that is not UTF-8 could not be read back: it must not replace the good file.
  EXPECT_FALSE(app::save_auth_cache(dir(), {"\xFF", "a", "r"}));
  EXPECT_EQ(read_text(file()), before);
}

TEST_F(AuthCacheFile, SavesExactlyWhatItLoadsAtTheOneMebibyteLimit) {
  // 1 << 20 is 1048576 bytes. The limit applies to the whole serialized text, not to a single
  // value.
  constexpr std::size_t kLimit = 1 << 20;
  const AuthCache small{"t", "a", "r"};
  struct Case {
    const char* field;
    std::size_t text_size;
    bool fits;
  } cases[] = {
      {"token", kLimit, true},
      {"token", kLimit + 1, false},
      {"account", kLimit, true},
      {"refresh_token", kLimit + 1, false},
      {"refresh_token", 4 * kLimit, false},
  };
  for (const auto& c : cases) {
    // Each round starts from a known small file, so that after a refused save the load can prove
    // the old content survived.
    ASSERT_TRUE(app::save_auth_cache(dir(), small));
    AuthCache big = small;
    // The field is a const char*, and == on it would compare pointers; string_view compares the
    // characters.
    std::string& value = std::string_view(c.field) == "token"     ? big.token
                         : std::string_view(c.field) == "account" ? big.account
                                                                  : big.refresh_token;
    value.clear();
    // With the value cleared, the size is that of everything around it. For "token" this is 46
    // bytes, so 1048530 letters reach the limit exactly. 'x' needs no escaping, so each letter
    // adds one byte.
    value.assign(c.text_size - app::serialize_auth_cache(big).size(), 'x');
    ASSERT_EQ(app::serialize_auth_cache(big).size(), c.text_size);
    EXPECT_EQ(app::save_auth_cache(dir(), big), c.fits) << c.field << " " << c.text_size;
    // A refused save must leave the small cache loadable, not an empty or cut-off file.
    EXPECT_EQ(app::load_auth_cache(dir()), c.fits ? big : small) << c.field << " " << c.text_size;
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"auth-cache.json"});
  }
}

TEST_F(AuthCacheFile, LoadsNothingFromMissingOrInvalidFiles) {
  EXPECT_EQ(app::load_auth_cache(dir()), std::nullopt);
  EXPECT_EQ(app::load_auth_cache(fs::path()), std::nullopt);
  fs::create_directories(dir());
  // A file that exists but lacks one of the three members loads as nothing, not as a partly filled
  // cache.
  write_text(file(), R"({"token":"a","account":"b"})");
  EXPECT_EQ(app::load_auth_cache(dir()), std::nullopt);
  // The array form is accepted from disk too, although saving writes the object form.
  write_text(file(), R"(["a","b","c"])");
  EXPECT_EQ(app::load_auth_cache(dir()), (AuthCache{"a", "b", "c"}));
}

}  // namespace
