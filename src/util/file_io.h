#pragma once
// Whole-file reads and writes with the system's error text. Every write
// replaces the file as a whole (platform::replace_file): a crash, a full disk
// or a second writer leaves the old file or the new one, never a cut one.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tallowmere {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// A file the user saves: readable by others as the user's umask allows.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

// The program's own records and exports: readable by the user alone (0600).
std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Waits for and holds the advisory lock "<file>.lock" beside `file`, for a
// read-modify-write that another process may run at the same time.
std::expected<platform::FileLock, std::string> lock_beside(const std::filesystem::path& file);

}  // namespace tallowmere
