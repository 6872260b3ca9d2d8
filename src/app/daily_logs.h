// The daily log files the pages write: append, joined read-out, export and pruning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Creates the log folder with its missing parents; false when `dir` is empty or cannot be made.
bool ensure_log_dir(const std::filesystem::path& dir);

// True for names that count as log files: "tidlo-" … ".log", the name taken as text.
bool is_log_file_name(std::string_view name);

// True for the names export_logs writes: "tidlo-logs-<decimal digits>.txt".
bool is_log_export_name(std::string_view name);

// The text written for one line: CR and LF become \r and \n; the other C0 controls except tab,
// DEL, the C1 controls and U+2028/U+2029 become \uXXXX, so that a line in the file is exactly one
// line sent for every reader; everything else stays as it is.
std::string escape_log_line(std::string_view line);

// Appends each line and a line feed to tidlo-<date>.log in `dir`. `date` must be eight ASCII
// digits; otherwise nothing is created. False when the folder or file cannot be opened, or when
// any line could not be written.
bool append_log_lines(const std::filesystem::path& dir, std::string_view date, const std::vector<std::string>& lines);

// For each log file, by name: "===== <name> =====\n", its text (ill-formed UTF-8 replaced), "\n".
// Empty when the folder cannot be listed.
std::string read_all_logs(const std::filesystem::path& dir);

// read_all_logs after ensure_log_dir; empty when the folder is unavailable.
std::string read_logs(const std::filesystem::path& dir);

// Writes the read-out to <downloads>/tidlo-logs-<now_ms>.txt (created or replaced) and answers its
// full path; a missing downloads folder is created (0700) with its missing parents. None when
// either folder is unavailable or the write fails.
std::optional<std::string> export_logs(const std::filesystem::path& log_dir,
                                       const std::optional<std::filesystem::path>& downloads, std::uint64_t now_ms);

// Deletes the log files dated nine or more days before the UTC day of `now_unix_seconds`.
// Never creates the folder.
void prune_logs(const std::filesystem::path& dir, std::int64_t now_unix_seconds);

}  // namespace app
