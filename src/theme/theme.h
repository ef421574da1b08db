#pragma once
// Turning the theme preference into light or dark for the native window.

#include <functional>

#include "config/app_config.h"

namespace tallowmere {

enum class ResolvedTheme { light, dark };

// "system" asks the desktop; "dark" and "light" never do.
ResolvedTheme resolve_theme(ThemePreference preference, const std::function<bool()>& desktop_prefers_light);
ResolvedTheme resolve_theme(ThemePreference preference);

// Resolves and hands the theme to the window, when there is one.
void apply_theme(const std::function<void(ResolvedTheme)>& set_window_theme, ThemePreference preference);

}  // namespace tallowmere
