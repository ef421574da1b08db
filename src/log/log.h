#pragma once
// Logging: one line per event in a daily file, written by a background thread.
// Callers never block; before the process ends, flush_log() waits until every
// queued line is in the file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tallowmere::log {

enum class Level { error, warn, info, debug, trace };

// Targets: "tallowmere_lib::" and the module name.
inline constexpr std::string_view kApp = "tallowmere_lib";
inline constexpr std::string_view kAlert = "tallowmere_lib::alert";
inline constexpr std::string_view kCommands = "tallowmere_lib::commands";
inline constexpr std::string_view kConfig = "tallowmere_lib::config";
inline constexpr std::string_view kHistory = "tallowmere_lib::history";
inline constexpr std::string_view kDiagnostics = "tallowmere_lib::diagnostics";
inline constexpr std::string_view kHost = "tallowmere_lib::host";
inline constexpr std::string_view kScan = "tallowmere_lib::scan";

// Opens `dir`/tallowmere.log.YYYY-MM-DD (UTC day, appended to, new file at UTC
// midnight) behind a bounded queue of at most 128,000 lines, and installs the
// level filter: `filter_text` when given and valid (the SPDLOG_LEVEL syntax:
// "warn", "info,tallowmere_lib::scan=debug"), else "info".
std::expected<void, std::string> start_logging(const std::filesystem::path& dir,
                                               const std::optional<std::string>& filter_text);

// Blocks until every line queued so far is written and flushed to the file.
void flush_log();

// Flushes and closes the log; writing is a no-op again until the next
// start_logging. Lets tests put the process back as they found it.
void stop_logging();

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(target, Level::error)) write(target, Level::error, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(target, Level::warn)) write(target, Level::warn, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(target, Level::info)) write(target, Level::info, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tallowmere::log
