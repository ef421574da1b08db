#pragma once
// Scheduled scans for `serve`: each root in turn, then a pause, for as long as
// the program runs, so the figures stay fresh without anyone opening the page.
// They go through the page's own scan session, so a scheduled scan never runs
// beside another one: when one is running it waits for its end.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alert/engine.h"

namespace tallowmere {

struct AppContext;

struct ScanSchedule {
  std::vector<std::string> roots;
  std::chrono::seconds interval{0};
};

struct ScanScheduleDeps {
  // One wait of the schedule: the pause between rounds (the interval) or a
  // short wait for a running scan. Empty: the stop flag's own pause. Tests
  // count the waits instead of waiting them out.
  std::function<void(std::chrono::milliseconds)> wait;
};

// How often a running scan is checked for its end.
inline constexpr std::chrono::milliseconds kScanCheckInterval{500};

// The thread body: a round over the roots (each scan at background priority,
// one at a time), then `interval`, until `stop` is seen. A root that fails is
// logged and the round goes on.
void run_scan_schedule(AppContext& app, const ScanSchedule& schedule, const StopFlag& stop,
                       const ScanScheduleDeps& deps = {});

// "90s", "15m", "6h", "1d" (a whole number and one unit); at least one second.
std::expected<std::chrono::seconds, std::string> parse_duration(const std::string& text);

// The running schedule as start-up keeps it for the quit.
class ScanScheduleHandle {
 public:
  ScanScheduleHandle(std::shared_ptr<StopFlag> stop, std::thread thread);
  void stop_and_join();

 private:
  std::shared_ptr<StopFlag> stop_;
  std::thread thread_;
};

std::expected<std::unique_ptr<ScanScheduleHandle>, std::string> start_scan_schedule(AppContext& app,
                                                                                    ScanSchedule schedule);

}  // namespace tallowmere
