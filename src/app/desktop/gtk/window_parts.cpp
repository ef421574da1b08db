#include "app/desktop/gtk/window_parts.h"

#include "app/desktop/brand_icon.h"
#include "app/desktop/gtk/gtk_tray.h"
#include "app/desktop/gtk/window_state.h"
#include "app/desktop/window_host.h"
#include "app/page_launcher.h"
#include "app/quit.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "config/paths.h"
#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere::desktop {
namespace {

// Null without a session bus or a private folder for the tray's icon file; the program then runs
// without a tray.
Tray* make_tray(bool menu_lang_zh, std::function<void(std::string_view)> on_menu) {
  if (!platform::session_bus_available()) {
    log::info(log::kApp, "no tray icon: no session bus");
    return nullptr;
  }
  auto folder = launcher_folder();
  if (!folder) {
    log::warn(log::kApp, "no tray icon: {}", folder.error());
    return nullptr;
  }
  const auto file = *folder / ("tray-" + platform::random_hex(8) + ".png");
  return new IndicatorTray(tray_texts(menu_lang_zh), file, std::move(on_menu));
}

}  // namespace

WindowParts build_window_parts(AppContext& app, QuitController& quit) {
  WindowParts parts;
  // The window and the tray call the shell, which needs both first.
  auto shell = std::make_shared<DesktopShell*>(nullptr);

  const auto web_data = webview_dir();
  std::error_code ec;
  std::filesystem::create_directories(web_data, ec);
  if (ec) log::warn(log::kHost, "web view data folder {}: {}", web_data.string(), ec.message());
  parts.window = new GtkMainWindow(web_data, [shell] { (*shell)->close_requested(); });
  parts.router = new Router(app);
  parts.bridge = new WindowBridge(
      parts.window->web_view(),
      [router = parts.router](std::string_view name, std::string_view body) { return router->dispatch(name, body); },
      app.events);

  if (!platform::tray_host_available())
    log::info(log::kApp, "no tray host (StatusNotifierWatcher) on the session bus: closing the window quits the program");
  parts.tray = make_tray(app.menu_lang_zh, [shell](std::string_view item) { (*shell)->menu_clicked(item); });
  if (parts.tray != nullptr) quit.on_quit([tray = parts.tray] { run_on_window_thread([tray] { tray->hide(); }); });

  parts.shell = new DesktopShell({*parts.window, parts.tray, quit, &platform::tray_host_available, &decode_brand_icon});
  *shell = parts.shell;
  set_main_shell(parts.shell);

  // Commands call this from their own threads; the window changes on its own.
  app.set_window_theme = [s = parts.shell](ThemePreference preference, ResolvedTheme resolved) {
    run_on_window_thread([s, preference, resolved] { s->set_theme(preference, resolved); });
  };
  parts.colour_scheme_watch =
      platform::watch_colour_scheme([s = parts.shell](bool light) { s->desktop_colour_scheme_changed(light); });
  return parts;
}

}  // namespace tallowmere::desktop
