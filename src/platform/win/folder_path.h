#pragma once
// The path a handle holds, as the system names it now.
#include <windows.h>

#include <optional>
#include <string>

namespace tallowmere::platform {

// The handle's path in the "\\?\C:\…" form (or "\\?\UNC\…"); nullopt on failure.
std::optional<std::wstring> final_path(HANDLE handle);

// `path` without the "\\?\" prefix: "\\?\C:\a" → "C:\a", "\\?\UNC\s\x" → "\\s\x".
std::wstring without_long_prefix(const std::wstring& path);

// `folder` and `name` with exactly one "\" between them.
std::wstring join_wide(const std::wstring& folder, const std::wstring& name);

}  // namespace tallowmere::platform
