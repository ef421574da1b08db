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

// The same lock only when it is free at once: an error otherwise, never a wait
// (a reader must not hang on a writer that hangs).
std::expected<platform::FileLock, std::string> lock_beside_if_free(const std::filesystem::path& file);

// Removes what saves of `file` that were killed midway left beside it: the
// temporary files "." + name + "." + 12 hex digits + ".tmp" that
// platform::replace_file writes before its rename. Call it only while holding
// lock_beside(file), so that no save in progress loses its file. The count removed.
std::size_t remove_leftover_temporaries(const std::filesystem::path& file);

}  // namespace tallowmere
