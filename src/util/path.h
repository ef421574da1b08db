#pragma once
// Paths as the program stores and shows them: UTF-8 text with the platform's
// separator. Every join, trim and conversion goes through here so that one rule
// holds for "/" and for "C:\" alike. The separator is a parameter (the
// platform's by default) so both systems' rules can be checked on either.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tallowmere {

// `name` appended to `path` after exactly one separator: "/" + "etc" → "/etc",
// "C:\" + "Windows" → "C:\Windows", "" + "x" → "/x". Only `separator` counts as one.
void append_component(std::string& path, std::string_view name, char separator = platform::kPathSeparator);
std::string join_path(std::string_view parent, std::string_view name, char separator = platform::kPathSeparator);

// `path` without trailing separators, keeping a root: "/a//" → "/a", "/" stays "/",
// and with "\" as the separator "C:\" stays "C:\".
std::string trim_trailing_separators(std::string_view path, char separator = platform::kPathSeparator);

// The folder a scan of `drive` starts at: its text ending in exactly one
// separator ("/home/" → "/home/", "/home" → "/home/", "C:" → "C:\").
std::string scan_root_of(std::string_view drive, char separator = platform::kPathSeparator);

// The last name in `path`, trailing separators ignored; "" for a root or "".
std::string last_component(std::string_view path, char separator = platform::kPathSeparator);

// `path` with each `written` character as `separator`: the page may send "/" on
// Windows, and cleaning rules are written with "\". Unchanged where they agree.
std::string with_separator(std::string_view path, char written, char separator = platform::kPathSeparator);
// Whether `path` holds a separator at all (a bare name is no path).
bool has_separator(std::string_view path, char separator = platform::kPathSeparator);

// The root ("" for "/x", "C:" for "C:\x"), then each name between separators,
// empty ones included: a plain split for callers that judge the parts themselves.
std::vector<std::string_view> split_components(std::string_view path, char separator = platform::kPathSeparator);

// `wanted` made into one name inside a folder, never a path leading elsewhere:
// separators, "/" and NUL become "_" (with "\" as the separator also the
// characters Windows refuses in names); "", "." and ".." become `fallback`.
std::string safe_file_name(std::string_view wanted, std::string_view fallback,
                           char separator = platform::kPathSeparator);

// UTF-8 text and file-system paths, converted through char8_t so that a system
// whose narrow strings use another code page still reads and shows the same names.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace tallowmere
