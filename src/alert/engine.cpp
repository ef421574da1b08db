#include "alert/engine.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "log/log.h"
#include "platform/platform.h"
#include "util/threads.h"

namespace tallowmere {

void StopFlag::request() {
  {
    std::lock_guard lock(mutex_);
    set_.store(true);
  }
  changed_.notify_all();
}

void StopFlag::pause(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, duration, [this] { return set_.load(); });
}

void run_alert_engine(AppState& state, const StopFlag& stop, ArmedTable& armed, const AlertEngineDeps& deps) {
  const auto sleep = [&](std::chrono::seconds duration) {
    if (deps.sleep)
      deps.sleep(duration);
    else
      stop.pause(duration);
  };
  const auto wait = [&](std::uint64_t pauses) {
    for (std::uint64_t i = 0; i < pauses && !stop.requested(); ++i) sleep(kAlertPause);
  };

  wait(kAlertStartupPauses);
  while (!stop.requested()) {
    std::uint32_t minutes = 0;
    bool desktop_notices = false;
    {
      std::lock_guard lock(state.config_mutex);
      minutes = state.config.alert.intervalMinutes;
      desktop_notices = state.config.alert.desktopNotifications;
    }
    if (minutes == 0) minutes = 1;
    std::vector<AlertRule> rules;
    {
      std::lock_guard lock(state.config_mutex);
      rules = state.config.alertRules;
    }
    AlertNotifier* notifier = desktop_notices ? deps.notifier : nullptr;
    for (const auto& rule : rules) evaluate_alert_rule(rule, armed, deps.probes, notifier);
    wait(std::uint64_t{minutes} * kAlertPausesPerMinute);
  }
  log::info(log::kAlert, "告警引擎退出");
}

AlertEngineHandle::AlertEngineHandle(std::shared_ptr<StopFlag> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

void AlertEngineHandle::stop_and_join() {
  std::lock_guard lock(join_mutex_);
  stop_->request();
  if (thread_.joinable()) thread_.join();
}

std::expected<std::unique_ptr<AlertEngineHandle>, std::string> start_alert_engine(AppState& state, AlertNotifier* notifier) {
  auto stop = std::make_shared<StopFlag>();
  // The program runs on without alerts when the engine fails.
  auto thread = start_thread(
      "alert-engine",
      [&state, stop, notifier] {
        AlertEngineDeps deps;
        deps.notifier = notifier;
        run_alert_engine(state, *stop, alert_armed(), deps);
      },
      [](std::string text) { log::error(log::kAlert, "告警引擎异常退出: {}", text); });
  if (!thread) return std::unexpected(thread.error());
  return std::make_unique<AlertEngineHandle>(std::move(stop), std::move(*thread));
}

}  // namespace tallowmere
