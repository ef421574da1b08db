#pragma once
// Drive letters as the volume calls want them.
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::platform {

// "C:", "c:\" or "C:/" → L"C:\"; nullopt for anything that is not a bare drive.
std::optional<std::wstring> drive_root(std::string_view path);

// The folder form the volume calls take: a bare drive with its "\", anything
// else as system_path() gives it, with one "\" at the end.
std::wstring volume_query_path(std::string_view path);

}  // namespace tallowmere::platform
