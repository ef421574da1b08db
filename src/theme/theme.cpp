#include "theme/theme.h"

#include "platform/platform.h"

namespace tallowmere {

ResolvedTheme resolve_theme(ThemePreference preference, const std::function<bool()>& desktop_prefers_light) {
  switch (preference) {
    case ThemePreference::light: return ResolvedTheme::light;
    case ThemePreference::system: return desktop_prefers_light() ? ResolvedTheme::light : ResolvedTheme::dark;
    case ThemePreference::dark: break;
  }
  return ResolvedTheme::dark;
}

ResolvedTheme resolve_theme(ThemePreference preference) {
  return resolve_theme(preference, platform::system_prefers_light);
}

void apply_theme(const WindowThemeSetter& set_window_theme, ThemePreference preference) {
  // Without a window there is nothing to style, and no reason to ask the desktop.
  if (set_window_theme) set_window_theme(preference, resolve_theme(preference));
}

}  // namespace tallowmere
