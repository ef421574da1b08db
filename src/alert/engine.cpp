#include "alert/engine.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "log/log.h"
#include "platform/platform.h"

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
    {
      std::lock_guard lock(state.config_mutex);
      minutes = state.config.alert.intervalMinutes;
    }
    if (minutes == 0) minutes = 1;
    std::vector<AlertRule> rules;
    {
      std::lock_guard lock(state.config_mutex);
      rules = state.config.alertRules;
    }
    for (const auto& rule : rules) evaluate_alert_rule(rule, armed, deps.probes);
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

std::expected<std::unique_ptr<AlertEngineHandle>, std::string> start_alert_engine(AppState& state) {
  auto stop = std::make_shared<StopFlag>();
  try {
    std::thread thread([&state, stop] {
      platform::set_thread_name("alert-engine");
      try {
        run_alert_engine(state, *stop, alert_armed());
      } catch (const std::exception& e) {
        // Only a failed allocation gets here; the program runs on without alerts.
        log::error(log::kAlert, "告警引擎异常退出: {}", e.what());
      }
    });
    return std::make_unique<AlertEngineHandle>(std::move(stop), std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tallowmere
