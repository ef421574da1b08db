#pragma once
// Where Windows keeps the user's choice of light or dark applications.

namespace tallowmere::platform {

inline constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace tallowmere::platform
