#pragma once
// Turning the theme preference into light or dark for the native window.

#include <functional>

#include "config/app_config.h"

namespace tallowmere {

enum class ResolvedTheme { light, dark };

// "system" asks the desktop; "dark" and "light" never do.
ResolvedTheme resolve_theme(ThemePreference preference, const std::function<bool()>& desktop_prefers_light);
ResolvedTheme resolve_theme(ThemePreference preference);

// A window's theme setter: the preference as asked (a window following the
// desktop keeps following it on live changes) and what it resolved to now.
using WindowThemeSetter = std::function<void(ThemePreference, ResolvedTheme)>;

// Resolves and hands the theme to the window, when there is one.
void apply_theme(const WindowThemeSetter& set_window_theme, ThemePreference preference);

}  // namespace tallowmere
