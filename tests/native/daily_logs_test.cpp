/*
 * Checks daily log files from writing to removal: lines are appended to a file named after its
 * date, read back as one text with a header per file, exported under a time stamp, and pruned by
 * the date in the name. Tests either write through append_log_lines or plant files with add(),
 * which allows names and bytes the writer would not produce. Time is passed in as a number, so
 * pruning and export names do not depend on the clock. Folders are created on demand by appending,
 * but not by pruning.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/daily_logs.h"
#include "local_files_fixture.h"

namespace {

namespace fs = std::filesystem;
using local_files_test::names_in;
using local_files_test::read_text;
using local_files_test::write_text;

class DailyLogs : public local_files_test::TempDirTest {
 protected:
  fs::path dir() const { return root() / "state" / "cn.velqo.tidloapp" / "logs"; }
  void add(const std::string& name, std::string_view text) {
    fs::create_directories(dir());
    write_text(dir() / name, text);
  }
};

// Only the form is checked, not the calendar: 00000000 and 99999999 pass. The date becomes part of
// a file name, so a row such as "../../x1", also eight characters long, must fail for its
// characters and not its length.
TEST_F(DailyLogs, AcceptsOnlyEightAsciiDigitsAsTheDate) {
  struct Case {
    std::string date;
    bool ok;
  } cases[] = {
      {"20260304", true},
      {"00000000", true},
      {"99999999", true},
      {"2026-03-04", false},
      {"2026030", false},
      {"2026030x", false},
      {"202603041", false},
      {"", false},
      {"../../x1", false},
      {"2026030\n", false},
      {"+2026030", false},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x96\xEF\xBC\x90\xEF\xBC\x93\xEF\xBC\x90\xEF\xBC\x94", false},
  };
  for (const auto& c : cases) {
    // Starting without the folder makes sure that a file found afterwards comes from this case.
    fs::remove_all(dir());
    EXPECT_EQ(app::append_log_lines(dir(), c.date, {"a"}), c.ok) << c.date;
    std::vector<std::string> expected;
    if (c.ok) expected.push_back("tidlo-" + c.date + ".log");
    // A refused date may or may not leave the folder behind; what counts is that no file appears.
    EXPECT_EQ(fs::exists(dir()) ? names_in(dir()) : std::vector<std::string>{}, expected) << c.date;
  }
}

TEST_F(DailyLogs, AppendsEachLineWithOneLineFeed) {
  ASSERT_TRUE(app::append_log_lines(dir(), "20260304", {"a", "b"}));
  ASSERT_TRUE(app::append_log_lines(dir(), "20260304", {"c"}));
  // An empty batch succeeds and still creates its file, which is read back below as an empty text.
  // A batch with one empty line, as in the next call, writes a single line feed.
  ASSERT_TRUE(app::append_log_lines(dir(), "20260305", {}));
  ASSERT_TRUE(app::append_log_lines(dir(), "20260304", {""}));
  EXPECT_EQ(read_text(dir() / "tidlo-20260304.log"), "a\nb\nc\n\n");
  EXPECT_EQ(read_text(dir() / "tidlo-20260305.log"), "");
}

TEST_F(DailyLogs, KeepsOneSentLineOnOneLineInTheFile) {
  struct Case {
    // Line breaks and control characters are written as visible escapes, so one sent line cannot
    // pose as two. Tabs and backslashes pass unchanged, which means that a typed \n and an escaped
    // line feed look alike in the file. The NUL row gives its length, 13, and splits the literal
    // before "esc", because the 'e' would otherwise be read as another digit of \x07.
    std::string line, written;
  } cases[] = {
      {"plain text", "plain text"},
      {"two\nlines", "two\\nlines"},
      {"fake\r\n[12:00] forged", "fake\\r\\n[12:00] forged"},
      {std::string("nul\0bell\x07"
                   "esc\x1b",
                   13),
       "nul\\u0000bell\\u0007esc\\u001b"},
      {"tab\tstays", "tab\tstays"},
      {"\xE4\xB8\xAD\xE6\x96\x87 \\n", "\xE4\xB8\xAD\xE6\x96\x87 \\n"},
      {"del\x7f", "del\\u007f"},
      {"next\xC2\x85line", "next\\u0085line"},
      {"c1 \xC2\x80 \xC2\x9B[31m \xC2\x9F", "c1 \\u0080 \\u009b[31m \\u009f"},
      {"line\xE2\x80\xA8sep para\xE2\x80\xA9sep", "line\\u2028sep para\\u2029sep"},
      // Their neighbours are ordinary text.
      {"\xC2\xA0nbsp \xC2\xA9 \xE2\x80\xA7 \xE2\x80\xAA \xE2\x80\x94",
       "\xC2\xA0nbsp \xC2\xA9 \xE2\x80\xA7 \xE2\x80\xAA \xE2\x80\x94"},
      {"\xC3\x85 \xE2\x81\xA8", "\xC3\x85 \xE2\x81\xA8"},
  };
  std::vector<std::string> lines;
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(app::escape_log_line(c.line), c.written);
    lines.push_back(c.line);
    expected += c.written + "\n";
  }
  // Sending the same lines as one batch shows that the file receives the escaped form, with one
  // real line feed after each.
  ASSERT_TRUE(app::append_log_lines(dir(), "20260304", lines));
  EXPECT_EQ(read_text(dir() / "tidlo-20260304.log"), expected);
}

TEST_F(DailyLogs, AnswersFalseWhenTheFolderOrFileCannotBeOpened) {
  write_text(root() / "file", "");
  EXPECT_FALSE(app::append_log_lines(root() / "file" / "logs", "20260304", {"a"}));
  EXPECT_FALSE(app::append_log_lines(fs::path(), "20260304", {"a"}));
  // A folder under the log's name cannot be opened for writing, even by root.
  fs::create_directories(dir() / "tidlo-20260304.log");
  EXPECT_FALSE(app::append_log_lines(dir(), "20260304", {"a"}));
  // The link leads to a writable file, so the append fails only if links are not followed; the
  // untouched target below confirms it.
  fs::create_symlink(root() / "file", dir() / "tidlo-20260305.log");
  EXPECT_FALSE(app::append_log_lines(dir(), "20260305", {"a"}));
  EXPECT_EQ(read_text(root() / "file"), "");
}

TEST_F(DailyLogs, AnswersFalseWhenLinesCouldNotBeWritten) {
  ASSERT_TRUE(app::append_log_lines(dir(), "20260304", {"ab"}));
  bool ok;
  {
    // The file already holds the 3 bytes "ab\n". Under a limit of 6 the batch "cdefgh\nij\n" gets
    // only "cde" in, leaving a line without its end.
    local_files_test::FileSizeLimit limit(6);
    ok = app::append_log_lines(dir(), "20260304", {"cdefgh", "ij"});
  }
  EXPECT_FALSE(ok);
  // The torn line is ended before the next batch, so that batch starts a line of its own.
  ASSERT_TRUE(app::append_log_lines(dir(), "20260304", {"k"}));
  // The line feed after "cde" comes from the next append. The lost rest, "fgh" and "ij", is not
  // written again.
  EXPECT_EQ(read_text(dir() / "tidlo-20260304.log"), "ab\ncde\nk\n");
}

TEST_F(DailyLogs, ReadsAllLogFilesInNameOrder) {
  add("tidlo-20260302.log", "x\n");
  add("tidlo-20260301.log", "");
  add("notes.txt", "no");
  add("tidlo-20260301.txt", "no");
  // Reading goes by the "tidlo-" prefix and ".log" suffix and does not ask for eight digits. This
  // name sorts first because '.' comes before '1' in byte order.
  add("tidlo-2026030.log", "short\n");
  EXPECT_EQ(app::read_logs(dir()),
            "===== tidlo-2026030.log =====\nshort\n\n"
            "===== tidlo-20260301.log =====\n\n"
            "===== tidlo-20260302.log =====\nx\n\n");
}

TEST_F(DailyLogs, ReadsTheTwoFileExampleByteForByte) {
  add("tidlo-20260302.log", "x\n");
  add("tidlo-20260301.log", "");
  // An empty file still gets its header and the line feed that closes each section, which gives
  // the blank line between the two headers.
  EXPECT_EQ(app::read_all_logs(dir()), "===== tidlo-20260301.log =====\n\n===== tidlo-20260302.log =====\nx\n\n");
}

TEST_F(DailyLogs, ReplacesIllFormedBytesInsteadOfDroppingTheDay) {
  // The stray \xFF becomes one replacement character, and so does the cut-off pair \xE4\xB8, not
  // one for each byte. The complete three-byte sequence on the last line stays as it is.
  add("tidlo-20260301.log", "ok\n\xFF torn \xE4\xB8\n\xE4\xB8\xAD\n");
  // The file name goes into the header, so it needs the same replacement to keep the whole text
  // valid UTF-8.
  add("tidlo-\xFE.log", "odd name\n");
  EXPECT_EQ(app::read_all_logs(dir()),
            "===== tidlo-20260301.log =====\nok\n\xEF\xBF\xBD torn \xEF\xBF\xBD\n\xE4\xB8\xAD\n\n"
            "===== tidlo-\xEF\xBF\xBD.log =====\nodd name\n\n");
}

TEST_F(DailyLogs, GivesOnlyTheHeaderOfAnUnreadableLogFile) {
  add("tidlo-20260301.log", "a\n");
  fs::create_directory(dir() / "tidlo-20260302.log");
  // The target is a readable log, yet its content must not appear a second time under the link's
  // name.
  fs::create_symlink(dir() / "tidlo-20260301.log", dir() / "tidlo-20260303.log");
  EXPECT_EQ(app::read_all_logs(dir()),
            "===== tidlo-20260301.log =====\na\n\n"
            "===== tidlo-20260302.log =====\n\n"
            "===== tidlo-20260303.log =====\n\n");
}

TEST_F(DailyLogs, ReadsNothingFromAnUnavailableFolder) {
  EXPECT_EQ(app::read_all_logs(dir()), "");
  EXPECT_EQ(app::read_logs(fs::path()), "");
  write_text(root() / "file", "");
  EXPECT_EQ(app::read_logs(root() / "file" / "logs"), "");
  EXPECT_EQ(app::read_logs(dir()), "");  // created, empty
  // Reading leaves the folder in place although it did not exist at the start, unlike pruning,
  // which must not create it.
  EXPECT_TRUE(fs::is_directory(dir()));
}

TEST_F(DailyLogs, ExportsTheReadOutToTheDownloadsFolder) {
  fs::path downloads = root() / "Downloads";
  fs::create_directories(downloads);
  add("tidlo-20260302.log", "x\n");
  // The number is used unchanged in the file name, so the caller's clock value decides whether two
  // exports share a file.
  std::optional<std::string> path = app::export_logs(dir(), downloads, 1767225600123);
  ASSERT_EQ(path, (downloads / "tidlo-logs-1767225600123.txt").string());
  EXPECT_EQ(read_text(*path), "===== tidlo-20260302.log =====\nx\n\n");

  // The same millisecond again replaces the file.
  add("tidlo-20260303.log", "y\n");
  EXPECT_EQ(app::export_logs(dir(), downloads, 1767225600123), path);
  EXPECT_EQ(read_text(*path), "===== tidlo-20260302.log =====\nx\n\n===== tidlo-20260303.log =====\ny\n\n");

  // A log folder that does not exist is no failure: the export succeeds with an empty file.
  std::optional<std::string> empty = app::export_logs(root() / "other-logs", downloads, 0);
  ASSERT_EQ(empty, (downloads / "tidlo-logs-0.txt").string());
  EXPECT_EQ(read_text(*empty), "");
  EXPECT_EQ(names_in(downloads), (std::vector<std::string>{"tidlo-logs-0.txt", "tidlo-logs-1767225600123.txt"}));
}

TEST_F(DailyLogs, CreatesAMissingDownloadsFolderForTheExport) {
  add("tidlo-20260302.log", "x\n");
  const fs::path home = root() / "home";
  fs::create_directories(home);
  ::chmod(home.c_str(), 0755);
  struct Case {
    fs::path downloads;
    // The folders this export has to create. Each must end up as 0700, including the intermediate
    // ones and not just the last.
    std::vector<fs::path> made;
  } cases[] = {
      {home / "Downloads", {home / "Downloads"}},
      {home / "a" / "b" / "Downloads", {home / "a", home / "a" / "b", home / "a" / "b" / "Downloads"}},
  };
  for (const auto& c : cases) {
    std::optional<std::string> path = app::export_logs(dir(), c.downloads, 42);
    ASSERT_EQ(path, (c.downloads / "tidlo-logs-42.txt").string());
    EXPECT_EQ(read_text(*path), "===== tidlo-20260302.log =====\nx\n\n");
    for (const fs::path& made : c.made) EXPECT_EQ(local_files_test::mode_of(made), 0700u) << made;
  }
  // A folder that exists keeps its mode.
  EXPECT_EQ(local_files_test::mode_of(home), 0755u);
  // Here the downloads folder already exists as 0755, and the export must succeed without
  // narrowing it.
  EXPECT_TRUE(app::export_logs(dir(), home, 43).has_value());
  EXPECT_EQ(local_files_test::mode_of(home), 0755u);
}

TEST_F(DailyLogs, ExportsNothingWithoutUsableFolders) {
  write_text(root() / "file", "");
  // The rows differ in what is unusable: no downloads folder given, an empty path, a regular file
  // in its place, a path running through a regular file, and lastly an empty log path with a good
  // target.
  EXPECT_EQ(app::export_logs(dir(), std::nullopt, 5), std::nullopt);
  EXPECT_EQ(app::export_logs(dir(), fs::path(), 5), std::nullopt);
  EXPECT_EQ(app::export_logs(dir(), root() / "file", 5), std::nullopt);
  EXPECT_EQ(app::export_logs(dir(), root() / "file" / "Downloads", 5), std::nullopt);
  EXPECT_EQ(app::export_logs(fs::path(), root(), 5), std::nullopt);
  // "state" is the top of the log folder, created while trying; no export file may stand beside
  // it.
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{"file", "state"}));
}

// 2026-01-10 12:00:00 UTC.
constexpr std::int64_t kJan10 = 1768046400;

// Age is the difference in whole days: on 10 January, 1 January is 9 days back and goes, while 2
// January is 8 days back and stays. The eight bytes are split 4-2-2 into year, month and day, each
// read as a signed number, so "2026+1+1" means 1 January. A part that is no number, such as " 1",
// keeps the file. Values out of range still count: day 00 of January falls before the 1st and is
// removed. Prefix and suffix are stripped repeatedly, which is why the doubled name is removed
// too.
TEST_F(DailyLogs, PrunesFilesNineOrMoreDaysOldByTheirNameDate) {
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {
      {"tidlo-20260101.log", false},
      {"tidlo-20260102.log", true},
      {"tidlo-20260110.log", true},
      {"tidlo-20260111.log", true},  // the page's local date may run ahead of UTC
      {"tidlo-20270101.log", true},
      {"tidlo-20251231.log", false},
      {"tidlo-2026011.log", true},
      {"tidlo-abcdefgh.log", true},
      {"tidlo-202\xC3\xA9"
       "601.log",
       true},  // the year/month boundary falls inside the é
      {"tidlo-2026\xC3\xA9"
       "01.log",
       true},  // a month that is not a number
      {"tidlo-tidlo-20251201.log.log", false},
      {"tidlo-+0260101.log", false},  // year 260: an ordinary signed integer
      {"tidlo-2026+1+1.log", false},
      {"tidlo-2026-1-1.log", false},  // month -1 enters the formula
      {"tidlo-2026 101.log", true},
      {"tidlo-202601-1.log", false},
      {"tidlo-20261340.log", true},  // month 13 and day 40 are not range-checked
      {"tidlo-20251340.log", true},
      {"tidlo-20260100.log", false},
      {"notes.txt", true},
      {"tidlo-20200101.txt", true},
      {"x-tidlo-20200101.log", true},
  };
  // All files are planted before the single prune, so a name that cannot be read as a date must
  // not stop the others from being handled.
  for (const auto& c : cases) add(c.name, "x");
  app::prune_logs(dir(), kJan10);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir() / c.name), c.kept) << c.name;
}

TEST_F(DailyLogs, PruningCountsDaysInUtcAndFromTheEpochForEarlierClocks) {
  struct Case {
    // Time is cut to whole UTC days first. Twelve hours before noon is still the 10th, 9 days
    // after the 1st; one second earlier is the 9th, and the file stays. From day 0, 24 December
    // 1969 is 8 days back and 23 December is 9.
    std::int64_t now;
    std::string name;
    bool kept;
  } cases[] = {
      {kJan10 - 12 * 3600, "tidlo-20260101.log", false},     // midnight starts the 10th
      {kJan10 - 12 * 3600 - 1, "tidlo-20260101.log", true},  // still the 9th
      {0, "tidlo-19691224.log", true},
      {0, "tidlo-19691223.log", false},
      {-86400 * 400, "tidlo-19691224.log", true},  // before 1970 counts as 1970-01-01
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    add(c.name, "x");
    app::prune_logs(dir(), c.now);
    EXPECT_EQ(fs::exists(dir() / c.name), c.kept) << c.name << " at " << c.now;
  }
}

TEST_F(DailyLogs, PruningNeverCreatesTheFolder) {
  // Neither a missing folder nor an empty path is an error here; there is nothing to prune, and
  // nothing may be created.
  app::prune_logs(dir(), kJan10);
  app::prune_logs(fs::path(), kJan10);
  EXPECT_FALSE(fs::exists(dir()));
}

}  // namespace
