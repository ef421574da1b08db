// The desktop program on Windows, in the order later steps rely on: the shared
// start-up (log, the single-instance guard, configuration, tray language,
// auto-start), the loopback server the app window shows, the tray with the
// brand icon, the theme, then the background work; the main thread then runs
// the message loop until quit.
#include "app/desktop/window_program.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "app/desktop/alert_notice.h"
#include "app/desktop/brand_icon.h"
#include "app/desktop/desktop_shell.h"
#include "app/desktop/win/browser_window.h"
#include "app/desktop/win/main_thread.h"
#include "app/desktop/win/notify_tray.h"
#include "app/desktop/window_host.h"
#include "app/instance/primary.h"
#include "app/page_launcher.h"
#include "app/quit.h"
#include "app/server/server_host.h"
#include "app/startup.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "config/paths.h"
#include "log/log.h"
#include "platform/desktop_session.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "util/path.h"

namespace tallowmere {
namespace {

// The launcher holds the token: it lies in the local application data (never
// the roaming part, which may be copied to a server), in a folder only this user can enter.
std::expected<std::filesystem::path, std::string> write_app_launcher(const std::string& url) {
  const auto folder = webview_dir().parent_path() / "run";
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(utf8_from_path(folder.parent_path()) + ": " + ec.message());
  if (auto own = platform::make_private_folder(folder); !own) return std::unexpected(own.error());
  return write_page_launcher(url, folder);
}

}  // namespace

std::optional<int> run_window_program(const ServeOptions& options) {
  auto program = start_program(options);
  if (!program) return fail_startup(program.error());
  AppContext& app = program->app;
  QuitController& quit = program->quit;

  if (auto tasks = desktop::open_main_thread_tasks(); !tasks)
    return fail_startup("cannot make the main thread's window: " + tasks.error());

  auto* router = new Router(app);
  auto* host = new ServerHost([router](std::string_view name, std::string_view body) { return router->dispatch(name, body); },
                              app.events, ServerHostOptions{options.port});
  if (auto started = host->start(); !started) return fail_startup("cannot start the server: " + started.error());
  log::info(log::kHost, "serving the page on 127.0.0.1:{}", host->port());
  auto launcher = write_app_launcher(host->url());
  if (!launcher) return fail_startup("cannot write the page's launcher: " + launcher.error());
  quit.on_quit([file = *launcher] { remove_page_launcher(file); });

  // The window and the tray call the shell, which needs both first.
  auto shell = std::make_shared<desktop::DesktopShell*>(nullptr);
  auto tray = desktop::NotifyTray::create(
      desktop::tray_texts(app.menu_lang_zh),
      {[shell] { (*shell)->show_main_window(); }, [shell](std::string_view item) { (*shell)->menu_clicked(item); }});
  if (!tray) return fail_startup(tray.error());
  auto* notify_tray = tray->release();
  const auto icon = desktop::decode_brand_icon();
  if (!icon) return fail_startup("cannot decode the brand icon: " + icon.error());
  // The taskbar may not run yet (a start at logon): the icon then comes with TaskbarCreated.
  if (auto shown = notify_tray->set_icon(*icon); !shown) log::warn(log::kApp, "tray icon not shown yet: {}", shown.error());

  auto* window = new desktop::BrowserAppWindow({*launcher, webview_dir()},
                                               [notify_tray](ResolvedTheme theme) { notify_tray->set_menu_theme(theme); });
  auto* main_shell = new desktop::DesktopShell(
      {*window, notify_tray, quit, &platform::tray_host_available, &desktop::decode_brand_icon});
  *shell = main_shell;
  desktop::set_main_shell(main_shell);

  // Commands call this from their own threads; the shell changes on the main thread.
  app.set_window_theme = [main_shell](ThemePreference preference, ResolvedTheme resolved) {
    desktop::run_on_window_thread([main_shell, preference, resolved] { main_shell->set_theme(preference, resolved); });
  };
  // Watched until the process ends.
  platform::watch_colour_scheme([main_shell](bool light) {
    desktop::run_on_window_thread([main_shell, light] { main_shell->desktop_colour_scheme_changed(light); });
  }).release();
  apply_theme(app.set_window_theme, program->config.general.theme);
  desktop::connect_window_controls(app.window_controls, *main_shell, desktop::run_on_window_thread);
  // Fired alerts come as the tray icon's balloons, shown from the main thread.
  program->alert_notifier = new desktop::DesktopAlertNotifier(app.menu_lang_zh, [notify_tray](const desktop::NoticeTexts& texts) {
    desktop::run_on_window_thread([notify_tray, texts] { notify_tray->show_balloon(texts.title, texts.body); });
  });

  // The quit closes the app window (its page would have nothing left to talk to) and takes the icon
  // out of the notification area first, then stops what runs.
  quit.on_quit([notify_tray, window] {
    auto leave = [notify_tray, window] {
      window->hide();
      notify_tray->hide();
    };
    if (desktop::on_main_thread())
      leave();
    else
      desktop::run_on_window_thread(leave);
  });
  start_background_work(*program);

  // A later start hands over here: the app window comes to the front (or opens), and a later
  // `serve` prints this copy's address.
  if (auto* guard = program->guard) {
    guard->set_reply("Tallowmere UI: " + host->url());
    guard->attach(desktop::run_on_window_thread, [](const instance::HandOver&) { desktop::show_main_window(); });
    quit.on_quit([guard] { guard->stop_listening(); });
  }
  quit.on_quit([] { desktop::run_on_window_thread(&desktop::end_main_loop); });

  main_shell->show_main_window();
  desktop::run_main_loop();
  log::flush_log();
  platform::exit_process(0);
}

}  // namespace tallowmere
