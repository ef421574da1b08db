#pragma once
// The tray icon as the desktop logic drives it: an icon, a tooltip and a menu of
// two items. Every call runs on the window's thread.

#include <expected>
#include <string>
#include <string_view>

#include "platform/png.h"

namespace tallowmere::desktop {

// Identifiers of the tray menu's items, in menu order.
inline constexpr std::string_view kMenuOpen = "open";
inline constexpr std::string_view kMenuQuit = "quit";

struct TrayTexts {
  std::string open;
  std::string quit;
  std::string tooltip;
};

// Chinese when MenuLangZh is set at start-up, else English.
TrayTexts tray_texts(bool menu_lang_zh);

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::expected<void, std::string> set_icon(const platform::RgbaImage& icon) = 0;
  // Takes the icon out of the notification area at once.
  virtual void hide() = 0;
};

}  // namespace tallowmere::desktop
