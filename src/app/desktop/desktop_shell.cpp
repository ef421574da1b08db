#include "app/desktop/desktop_shell.h"

#include "app/quit.h"
#include "commands/app_context.h"
#include "log/log.h"

namespace tallowmere::desktop {

DesktopShell::DesktopShell(ShellParts parts) : parts_(std::move(parts)) {}

void DesktopShell::show_main_window() {
  parts_.window.show_and_focus();
  apply_brand_icons();
}

void DesktopShell::close_requested() {
  if (parts_.tray != nullptr && parts_.tray_host_available()) {
    parts_.window.hide();
    return;
  }
  log::info(log::kApp, "window closed with no tray host to reopen it from (no StatusNotifierWatcher on the session bus); quitting");
  parts_.quit.request_quit("window closed without tray", kTrayQuitGrace);
}

void DesktopShell::menu_clicked(std::string_view item) {
  if (item == kMenuOpen)
    show_main_window();
  else if (item == kMenuQuit)
    quit_requested("tray");
}

void DesktopShell::quit_requested(const std::string& reason) {
  log::info(log::kApp, "quit asked from the {}", reason);
  parts_.quit.request_quit(reason, kTrayQuitGrace);
}

void DesktopShell::set_theme(ThemePreference preference, ResolvedTheme resolved) {
  preference_ = preference;
  parts_.window.set_theme(resolved);
  apply_brand_icons();
}

void DesktopShell::desktop_colour_scheme_changed(bool prefers_light) {
  if (preference_ != ThemePreference::system) return;
  set_theme(ThemePreference::system, resolve_theme(ThemePreference::system, [prefers_light] { return prefers_light; }));
}

void DesktopShell::apply_brand_icons() {
  auto icon = parts_.brand_icon();
  std::expected<void, std::string> done;
  if (!icon) {
    done = std::unexpected(icon.error());
  } else {
    if (parts_.tray != nullptr) done = parts_.tray->set_icon(*icon);
    if (done) done = parts_.window.set_icon(*icon);
  }
  if (!done) log::warn(log::kApp, "Failed to apply Windows brand icons: {}", done.error());
}

void connect_window_controls(WindowControls& controls, DesktopShell& shell, WindowThreadPoster post) {
  controls.quit = [&shell, post] { post([&shell] { shell.quit_requested("keyboard"); }); };
  controls.close = [&shell, post] { post([&shell] { shell.close_requested(); }); };
}

}  // namespace tallowmere::desktop
