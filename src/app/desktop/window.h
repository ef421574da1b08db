#pragma once
// The main window as the desktop logic drives it; the toolkit lives behind it.
// Every call runs on the window's thread.

#include <expected>
#include <string>

#include "platform/png.h"
#include "theme/theme.h"

namespace tallowmere::desktop {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Shows it, restores it when minimised, raises it and gives it the keyboard focus.
  virtual void show_and_focus() = 0;
  virtual void hide() = 0;
  virtual void set_theme(ResolvedTheme theme) = 0;
  virtual std::expected<void, std::string> set_icon(const platform::RgbaImage& icon) = 0;
};

}  // namespace tallowmere::desktop
