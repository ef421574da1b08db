#pragma once
// Light or dark popup menus for this process.

#include "theme/theme.h"

namespace tallowmere::desktop {

// Windows draws popup menus dark only for processes that ask through uxtheme's
// unnamed exports (ordinal 135, SetPreferredAppMode, and 136, FlushMenuThemes,
// since Windows 10 1903). Where they are missing (older systems, Wine) menus
// keep the system's look.
void apply_menu_theme(ResolvedTheme theme);

}  // namespace tallowmere::desktop
