#pragma once
// The operating system, behind one small interface. Only the files under
// platform/<os>/ include system headers; everything else calls these.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::platform {

// "/" on Linux, "\" on Windows.
extern const char kPathSeparator;

// ---- environment and folders ----------------------------------------------
std::optional<std::string> env(const char* name);
std::optional<std::filesystem::path> home_dir();
// Where per-user configuration lives (roaming application data on Windows).
std::optional<std::filesystem::path> roaming_app_data_dir();
// Where per-user data lives (local application data on Windows).
std::optional<std::filesystem::path> local_app_data_dir();
std::filesystem::path temp_dir();
std::optional<std::filesystem::path> executable_path();

// ---- user and session ------------------------------------------------------
bool is_elevated();
// The user's own language settings say Chinese (the last fallback of the tray language).
bool user_ui_language_is_chinese();
// The desktop's colour scheme asks for light windows.
bool system_prefers_light();

// ---- opening things ----------------------------------------------------------
// Each starts a program without waiting for it; the error is the system's text.
std::expected<void, std::string> open_url(const std::string& url);
std::expected<void, std::string> show_folder(const std::filesystem::path& folder);
std::expected<void, std::string> show_item(const std::filesystem::path& item);

// Starts `argv` (searched on PATH) without a shell; the child is reaped in the background.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// ---- auto-start ----------------------------------------------------------------
std::expected<void, std::string> set_autostart(bool enabled, const std::filesystem::path& executable);
std::optional<std::filesystem::path> autostart_entry_path();

// ---- process -------------------------------------------------------------------
std::string system_error_text(int code);
std::string random_hex(std::size_t bytes);

// Must run first in main, before any thread exists, so that console signals
// reach only the thread that waits for them.
void block_console_signals();
// One thread waits for console signals and calls `on_signal` for each.
std::expected<void, std::string> start_console_signal_thread(std::function<void()> on_signal);
[[noreturn]] void exit_process(int code);
void set_thread_name(const char* name);

}  // namespace tallowmere::platform
