#pragma once
// Start-up of the whole program, in one order for every host, and its run until quit.

#include <expected>
#include <string>

#include "cli/cli.h"
#include "config/app_config.h"

namespace tallowmere {

struct AppContext;
class AlertNotifier;
class QuitController;
namespace instance {
class Primary;
}

// What start-up made; lives until the process ends through _exit.
struct StartedProgram {
  AppContext& app;
  QuitController& quit;
  AppConfig config;  // as loaded at start-up
  // This copy's single-instance guard (null: running without one). Each host
  // attaches its main thread and its way of showing itself once its loop runs;
  // until then later copies wait for their acknowledgement.
  instance::Primary* guard = nullptr;
  // How fired alerts reach the desk; a host with a window sets it before
  // start_background_work (null: webhooks only). Lives until the process ends.
  AlertNotifier* alert_notifier = nullptr;
};

// Data folder, log, the single-instance guard (a later copy hands over and ends
// inside), configuration, tray language and auto-start: everything a host needs
// before it builds its own parts. The error is the text to show.
std::expected<StartedProgram, std::string> start_program(const ServeOptions& options);

// What runs behind every host once its parts exist: the alert engine and the
// console-signal handler.
void start_background_work(StartedProgram& program);

// Reports a start-up failure on standard error and in the log; the exit status.
int fail_startup(const std::string& message);

// Never returns on success: the process ends through the quit path with exit
// code 0. Returns 1 when start-up fails (the message is on standard error).
int run_server_program(const ServeOptions& options);

}  // namespace tallowmere
