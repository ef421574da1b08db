#pragma once
// Whole-file reads and writes with the system's error text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tallowmere {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
// Creates or truncates the file.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);
// Writes a sibling temporary file, then renames it over `path`, so a reader
// sees the old file or the new one, never a partial one.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                              std::string_view bytes);

}  // namespace tallowmere
