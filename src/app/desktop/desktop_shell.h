#pragma once
// What the desktop program does with its window and tray: closing hides the
// window while a tray can bring it back, the tray menu opens or quits, the theme
// follows the desktop while the preference is "system", and the brand icon goes
// on the tray and the window. Runs on the window's thread only.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/desktop/tray.h"
#include "app/desktop/window.h"
#include "platform/png.h"
#include "theme/theme.h"

namespace tallowmere {
class QuitController;
struct WindowControls;
}

namespace tallowmere::desktop {

// How long the tray's quit may take before the watchdog ends the process.
inline constexpr std::chrono::milliseconds kTrayQuitGrace{1500};

struct ShellParts {
  MainWindow& window;
  Tray* tray = nullptr;  // null when none could be made
  QuitController& quit;
  // Whether a tray host shows the icon now (asked at every close).
  std::function<bool()> tray_host_available;
  // The brand icon, decoded anew at every use.
  std::function<std::expected<platform::RgbaImage, std::string>()> brand_icon;
};

class DesktopShell {
 public:
  explicit DesktopShell(ShellParts parts);

  void show_main_window();
  // The window's close button: hide while the tray can bring the window back,
  // else quit (a hidden window nobody can reach would leave the program stranded).
  void close_requested();
  void menu_clicked(std::string_view item);
  // The tray's quit, and the window's own (its keyboard shortcut): `reason` goes to the log.
  void quit_requested(const std::string& reason);
  void set_theme(ThemePreference preference, ResolvedTheme resolved);
  // The desktop announced a new colour scheme; followed only under "system".
  void desktop_colour_scheme_changed(bool prefers_light);
  // Tray first, then window; a failure is logged once and the caller goes on.
  void apply_brand_icons();

 private:
  ShellParts parts_;
  ThemePreference preference_ = ThemePreference::dark;
};

// Queues a task on the window's thread (the host's run_on_window_thread).
using WindowThreadPoster = bool (*)(std::function<void()> task);

// Points the page's window commands at `shell`, through `post`: quit as the
// tray quits, close as the close button does.
void connect_window_controls(WindowControls& controls, DesktopShell& shell, WindowThreadPoster post);

}  // namespace tallowmere::desktop
