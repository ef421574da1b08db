#include "app/startup.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "alert/engine.h"
#include "app/instance/guard.h"
#include "app/metrics/monitoring.h"
#include "app/page_launcher.h"
#include "app/quit.h"
#include "app/server/server_host.h"
#include "app/task_loop.h"
#include "commands/app_context.h"
#include "commands/router.h"
#include "commands/settings_commands.h"
#include "config/config_store.h"
#include "config/menu_language.h"
#include "config/paths.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/threads.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

void open_page(QuitController& quit, const std::string& url) {
  if (auto launcher = open_page_in_browser(url); launcher)
    quit.on_quit([file = *launcher] { remove_page_launcher(file); });
  else
    log::warn(log::kHost, "cannot open the browser: {}", launcher.error());
}

// A later start that would have opened the page itself asks for it (a plain
// start or `serve` without --no-open); one that only wants the address does not.
bool asks_for_page(const instance::HandOver& later) {
  if (later.args.empty()) return false;
  const auto command = parse_command_line(std::vector<std::string>(later.args.begin() + 1, later.args.end()));
  const auto* serve = std::get_if<ServeOptions>(&command);
  return serve != nullptr && serve->open_browser;
}

}  // namespace

int fail_startup(const std::string& message) {
  std::fprintf(stderr, "tallowmere: %s\n", message.c_str());
  log::flush_log();
  return 1;
}

std::expected<StartedProgram, std::string> start_program(const ServeOptions& options) {
  // The program does not run without a place for its files.
  if (auto dir = data_dir(); !dir) return std::unexpected(dir.error());

  // Log folder, daily file, background writer, filter.
  const auto logs = log_dir();
  if (auto started = log::start_logging(logs, platform::env("SPDLOG_LEVEL")); !started)
    return std::unexpected(started.error());
  // One running copy per user and data folder: a later start hands over to the first one and ends here.
  instance::Primary* guard = instance::guard_this_copy().release();
  if (portable_root())
    log::info(log::kApp, "Starting Tallowmere (portable mode)");
  else
    log::info(log::kApp, "Starting Tallowmere");

  auto* app = new AppContext();
  app->extra_drives = options.drives;

  AppConfig config = load_config();
  app->menu_lang_zh = menu_lang_zh_at_startup(config.general.locale, platform::env("LANG"),
                                              platform::env("LANGUAGE"), platform::user_ui_language_is_chinese());
  {
    std::lock_guard lock(app->state.config_mutex);
    app->state.config = config;
  }
  sync_autostart(config.general.autoStart);

  auto* quit = new QuitController(*app, [](int code) { platform::exit_process(code); });
  return StartedProgram{*app, *quit, std::move(config), guard};
}

void start_background_work(StartedProgram& program) {
  auto* quit = &program.quit;
  // Runs until the quit, which sets its stop flag and waits for it.
  if (auto engine = start_alert_engine(program.app.state, program.alert_notifier); engine) {
    quit->on_quit([handle = engine->release()] { handle->stop_and_join(); });
  } else {
    log::warn(log::kAlert, "alert engine not started: {}", engine.error());
  }
  if (auto installed = platform::start_console_signal_thread([quit] { quit->request_quit("console", 750ms); });
      !installed)
    log::warn(log::kApp, "console control handler not installed: {}", installed.error());
}

int run_server_program(const ServeOptions& options) {
  auto program = start_program(options);
  if (!program) return fail_startup(program.error());
  auto* app = &program->app;
  auto* quit = &program->quit;
  start_background_work(*program);
  // Before the page's host: a listener that may not run as asked ends the start here.
  auto monitoring = start_monitoring(*program, options);
  if (!monitoring) return fail_startup(monitoring.error());

  auto* router = new Router(*app);
  auto* host = new ServerHost([router](std::string_view name, std::string_view body) { return router->dispatch(name, body); },
                              app->events, ServerHostOptions{options.port});
  if (auto started = host->start(); !started) return fail_startup("cannot start the server: " + started.error());
  log::info(log::kHost, "serving the page on 127.0.0.1:{}", host->port());

  const std::string line = "Tallowmere UI: " + host->url();
  std::printf("%s\n", line.c_str());
  for (const auto& extra : *monitoring) std::printf("%s\n", extra.c_str());
  std::fflush(stdout);
  if (options.open_browser) open_page(*quit, host->url());

  // The main thread runs what later copies hand over until the quit has done its steps.
  auto* main_thread = new TaskLoop();
  if (auto* guard = program->guard) {
    guard->set_reply(line);
    guard->attach([main_thread](std::function<void()> task) { return main_thread->post(std::move(task)); },
                  [quit, url = host->url()](const instance::HandOver& later) {
                    if (asks_for_page(later)) open_page(*quit, url);
                  });
    quit->on_quit([guard] { guard->stop_listening(); });
  }
  auto quit_waiter = start_detached_thread(
      "quit-waiter",
      [quit, main_thread] {
        quit->wait_for_quit();
        main_thread->stop();
      },
      [main_thread](std::string) { main_thread->stop(); });
  if (quit_waiter) {
    main_thread->run();
  } else {
    // Later copies' starts then wait until we end, but the quit still comes through.
    quit->wait_for_quit();
  }
  log::flush_log();
  platform::exit_process(0);
}

}  // namespace tallowmere
