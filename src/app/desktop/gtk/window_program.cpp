// The desktop program's start-up, in the order later steps rely on: the shared
// start-up (log, configuration, tray language), the window with its channel and
// the tray, the theme with the brand icon, then the background work. This is the
// window module's entry: the program loads it only when a window is asked for.
#include "app/desktop/window_program.h"

#include <gtk/gtk.h>

#include "app/desktop/alert_notice.h"
#include "app/desktop/brand_icon.h"
#include "app/desktop/gtk/window_parts.h"
#include "app/desktop/gtk/window_state.h"
#include "app/desktop/window_host.h"
#include "app/instance/primary.h"
#include "app/quit.h"
#include "app/startup.h"
#include "commands/app_context.h"
#include "log/log.h"
#include "platform/desktop_session.h"
#include "platform/platform.h"

namespace tallowmere {
namespace {

// The size the notification service is given; it scales the icon to its own.
constexpr std::uint32_t kNoticeIconSide = 128;

// Fired alerts shown by the desktop's notification service; a click on one shows
// the window. Null without a session bus. Lives until the process ends.
AlertNotifier* make_alert_notifier(const std::atomic<bool>& menu_lang_zh) {
  auto* service = platform::desktop_notifications(desktop::kWindowTitle, [] { desktop::show_main_window(); }).release();
  if (service == nullptr) return nullptr;
  return new desktop::DesktopAlertNotifier(menu_lang_zh, [service](const desktop::NoticeTexts& texts) {
    auto icon = desktop::decode_brand_icon();
    const auto image = icon ? desktop::scale_icon(*icon, kNoticeIconSide) : platform::RgbaImage{};
    if (auto shown = service->show(texts.title, texts.body, image); !shown)
      log::info(log::kAlert, "desktop notification not shown: {}", shown.error());
  });
}

int run_gtk_window_program(const ServeOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return kNoWindow;

  auto program = start_program(options);
  if (!program) return fail_startup(program.error());
  desktop::set_window_loop_running(true);

  auto parts = desktop::build_window_parts(program->app, program->quit);
  apply_theme(program->app.set_window_theme, program->config.general.theme);
  desktop::connect_window_controls(program->app.window_controls, *parts.shell, desktop::run_on_window_thread);
  program->alert_notifier = make_alert_notifier(program->app.menu_lang_zh);
  start_background_work(*program);
  // A later start hands over here: the window comes to the front.
  if (auto* guard = program->guard) {
    guard->attach(desktop::run_on_window_thread, [](const instance::HandOver&) { desktop::show_main_window(); });
    program->quit.on_quit([guard] { guard->stop_listening(); });
  }
  program->quit.on_quit([] { desktop::run_on_window_thread([] { gtk_main_quit(); }); });

  parts.window->load_page();
  parts.shell->show_main_window();
  gtk_main();
  desktop::set_window_loop_running(false);
  log::flush_log();
  platform::exit_process(0);
}

}  // namespace
}  // namespace tallowmere

extern "C" [[gnu::visibility("default")]] int tallowmere_run_window_program(const tallowmere::ServeOptions& options) {
  return tallowmere::run_gtk_window_program(options);
}
