#pragma once
// The alert engine: a thread that checks the alert rules every few minutes
// for as long as the program runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "alert/armed_table.h"
#include "alert/evaluate.h"
#include "config/app_state.h"

namespace tallowmere {

// The engine's stop flag. Its pauses end early when the flag is set, so a quit
// never waits out a whole pause with the quit watchdog running.
class StopFlag {
 public:
  void request();
  bool requested() const { return set_.load(); }
  // Waits `duration`, or less when the flag is set meanwhile.
  void pause(std::chrono::milliseconds duration) const;

 private:
  std::atomic<bool> set_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

struct AlertEngineDeps {
  // One pause of the engine; empty: the stop flag's own pause. Tests count the
  // pauses instead of waiting them out.
  std::function<void(std::chrono::seconds)> sleep;
  AlertProbes probes;
  // Shows firings at the desk while the settings allow it; null: webhooks only.
  AlertNotifier* notifier = nullptr;
};

// The pause the engine sleeps at a time; it sees its stop flag between pauses.
inline constexpr std::chrono::seconds kAlertPause{5};
inline constexpr std::uint64_t kAlertPausesPerMinute = std::chrono::minutes(1) / kAlertPause;
// The engine waits this many pauses after start-up before its first cycle.
inline constexpr std::uint64_t kAlertStartupPauses = 6;

// The thread body: six pauses of start-up delay, then a cycle over the rules
// every intervalMinutes (0 counts as 1) until `stop` is seen.
void run_alert_engine(AppState& state, const StopFlag& stop, ArmedTable& armed, const AlertEngineDeps& deps = {});

// The running engine as start-up keeps it for the quit.
class AlertEngineHandle {
 public:
  AlertEngineHandle(std::shared_ptr<StopFlag> stop, std::thread thread);
  // Sets the flag and waits for the thread; safe to call again and from several threads.
  void stop_and_join();

 private:
  std::shared_ptr<StopFlag> stop_;
  std::mutex join_mutex_;
  std::thread thread_;
};

// Starts the "alert-engine" thread on the program's armed table. `state` and
// `notifier` (may be null) must outlive the thread. Fails with the system's text
// when no thread can be made.
std::expected<std::unique_ptr<AlertEngineHandle>, std::string> start_alert_engine(AppState& state,
                                                                                   AlertNotifier* notifier = nullptr);

}  // namespace tallowmere
