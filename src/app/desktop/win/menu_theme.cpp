#include "app/desktop/win/menu_theme.h"

#include <windows.h>

namespace tallowmere::desktop {
namespace {

// uxtheme's PreferredAppMode values.
constexpr int kForceDark = 2;
constexpr int kForceLight = 3;

using SetPreferredAppMode = int(WINAPI*)(int mode);
using FlushMenuThemes = void(WINAPI*)();

}  // namespace

void apply_menu_theme(ResolvedTheme theme) {
  // Never freed: the chosen mode lives in the module.
  const HMODULE uxtheme = ::LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (uxtheme == nullptr) return;
  const auto set_mode = reinterpret_cast<SetPreferredAppMode>(
      reinterpret_cast<void*>(::GetProcAddress(uxtheme, MAKEINTRESOURCEA(135))));
  const auto flush = reinterpret_cast<FlushMenuThemes>(
      reinterpret_cast<void*>(::GetProcAddress(uxtheme, MAKEINTRESOURCEA(136))));
  if (set_mode != nullptr && flush != nullptr) {
    set_mode(theme == ResolvedTheme::dark ? kForceDark : kForceLight);
    flush();
  }
}

}  // namespace tallowmere::desktop
