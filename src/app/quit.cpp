#include "app/quit.h"

#include <thread>

#include <fmt/format.h>

#include "commands/app_context.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/threads.h"

namespace tallowmere {

std::string compact_duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string seconds = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  seconds.erase(seconds.find_last_not_of('0') + 1);
  if (seconds.back() == '.') seconds.pop_back();
  return seconds + "s";
}

QuitController::QuitController(AppContext& app, ForceExit force_exit) : app_(app), force_exit_(std::move(force_exit)) {}

void QuitController::on_quit(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stops_.push_back(std::move(stop));
}

void QuitController::request_quit(const std::string& reason, std::chrono::milliseconds grace) {
  auto watchdog = start_detached_thread(
      "quit-watchdog",
      [grace, force_exit = force_exit_] {
        std::this_thread::sleep_for(grace);
        log::warn(log::kApp, "Quit did not finish within {}; forcing process exit", compact_duration(grace));
        log::flush_log();
        force_exit(0);
      },
      nullptr);
  if (!watchdog) log::warn(log::kApp, "Failed to arm quit watchdog; relying on the graceful exit");

  Json details = Json::object();
  details["reason"] = reason;
  record_diagnostic(app_.diagnostics, "session", "quit requested", details, "info");

  std::vector<std::function<void()>> stops;
  {
    std::lock_guard lock(mutex_);
    stops = stops_;
  }
  for (const auto& stop : stops) stop();

  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  done_.notify_all();
}

void QuitController::wait_for_quit() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return quit_; });
}

}  // namespace tallowmere
