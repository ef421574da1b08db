#pragma once
// The window, its channel to the page, the tray and the shell that ties them
// together, built as the program and the window tests both need them.

#include <memory>

#include "app/desktop/desktop_shell.h"
#include "app/desktop/gtk/bridge.h"
#include "app/desktop/gtk/gtk_window.h"
#include "platform/desktop_session.h"

namespace tallowmere {
struct AppContext;
class QuitController;
class Router;
}  // namespace tallowmere

namespace tallowmere::desktop {

// Each part lives until the process ends.
struct WindowParts {
  GtkMainWindow* window = nullptr;
  Router* router = nullptr;
  WindowBridge* bridge = nullptr;
  Tray* tray = nullptr;  // null when none could be made
  DesktopShell* shell = nullptr;
  std::unique_ptr<platform::SessionWatch> colour_scheme_watch;
};

// On the window's thread, after gtk_init: the window (not yet shown, the page
// not yet loaded), the bridge on `app`'s router and events, the tray in the
// language of `app`, and `app.set_window_theme`, which follows the desktop's
// colour scheme under "system". show_main_window() acts on this window from now on.
WindowParts build_window_parts(AppContext& app, QuitController& quit);

}  // namespace tallowmere::desktop
