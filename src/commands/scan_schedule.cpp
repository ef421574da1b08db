/*
 * Runs scheduled scans on their own thread. Each round tries every root in order through
 * start_scan_worker, waits for that scan to end, and then pauses for the interval, until the stop
 * flag is raised. Waits go to deps.wait when it is set, otherwise to the flag's own pause.
 * parse_duration turns text such as "15m" into seconds. start_scan_schedule starts the thread and
 * returns a handle whose stop_and_join raises the flag and then joins.
 */
#include "commands/scan_schedule.h"

#include <charconv>

#include "commands/app_context.h"
#include "commands/scan_session.h"
#include "log/log.h"
#include "util/threads.h"

namespace tallowmere {
namespace {

// Starts a scan of `root` once no other scan runs, then waits for its end.
void scan_in_turn(AppContext& app, const std::string& root, const StopFlag& stop,
                  const std::function<void(std::chrono::milliseconds)>& wait) {
  // This is a copy, so background priority applies to scheduled scans and not to scans the page
  // starts.
  WalkOptions walk = app.walk_options;
  walk.background = true;
  for (;;) {
    // The flag is checked on each retry, so a stop during a long wait for another scan ends the
    // attempt.
    if (stop.requested()) return;
    // The session's own check decides: it refuses while any scan runs.
    auto started = start_scan_worker(app, root, false, walk);
    if (started) break;
    // A refusal while a scan is running means another scan holds the session, so the loop waits
    // and retries. Any other failure, such as the worker not starting, is logged and only this
    // root is skipped.
    if (app.scan_cancel.is_running()) {
      wait(kScanCheckInterval);
      continue;
    }
    log::warn(log::kCommands, "scheduled scan of {} not started: {}", root, started.error());
    return;
  }
  while (app.scan_cancel.is_running() && !stop.requested()) wait(kScanCheckInterval);
}

}  // namespace

void run_scan_schedule(AppContext& app, const ScanSchedule& schedule, const StopFlag& stop,
                       const ScanScheduleDeps& deps) {
  const auto wait = [&](std::chrono::milliseconds duration) {
    if (deps.wait)
      deps.wait(duration);
    else
      stop.pause(duration);
  };
  log::info(log::kCommands, "scheduled scans of {} root(s) every {}s", schedule.roots.size(), schedule.interval.count());
  while (!stop.requested()) {
    for (const auto& root : schedule.roots) scan_in_turn(app, root, stop, wait);
    // The pause is skipped once stop is seen, so a stop raised during a round does not start
    // another interval.
    if (!stop.requested()) wait(schedule.interval);
  }
}

std::expected<std::chrono::seconds, std::string> parse_duration(const std::string& text) {
  std::uint64_t count = 0;
  const auto* end = text.data() + text.size();
  auto [unit, ec] = std::from_chars(text.data(), end, count);
  // from_chars must read a number that leaves exactly one character, the unit. "15m" passes, while
  // "15", "m", "15min", "-5m" and " 15m" fail here.
  if (ec != std::errc() || unit + 1 != end)
    return std::unexpected("a duration is a whole number and a unit (s, m, h or d), not \"" + text + "\"");
  std::uint64_t seconds_per_unit = 0;
  switch (*unit) {
    case 's': seconds_per_unit = 1; break;
    case 'm': seconds_per_unit = 60; break;
    case 'h': seconds_per_unit = 3600; break;
    case 'd': seconds_per_unit = 86400; break;
    default: return std::unexpected("a duration's unit is s, m, h or d, not \"" + text + "\"");
  }
  constexpr std::uint64_t kLongest = 366ull * 86400;  // a year: longer is a typing error
  // The limit is divided instead of multiplying count, so the test cannot overflow. For "400d",
  // 400 > 31622400 / 86400 = 366, so it is refused; "366d" passes as 31622400 s.
  if (count == 0 || count > kLongest / seconds_per_unit)
    return std::unexpected("a duration from 1s to 366d, not \"" + text + "\"");
  // Past the check, the product is at most 31622400, so it fits the signed cast.
  return std::chrono::seconds(static_cast<std::int64_t>(count * seconds_per_unit));
}

ScanScheduleHandle::ScanScheduleHandle(std::shared_ptr<StopFlag> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

void ScanScheduleHandle::stop_and_join() {
  // The flag is raised before the join, so the loop and scan_in_turn reach a stop check and the
  // join can return.
  stop_->request();
  if (thread_.joinable()) thread_.join();
}

std::expected<std::unique_ptr<ScanScheduleHandle>, std::string> start_scan_schedule(AppContext& app,
                                                                                    ScanSchedule schedule) {
  auto stop = std::make_shared<StopFlag>();
  // The StopFlag is shared so the thread keeps it alive. app is captured by reference, so the
  // handle must be stopped and joined before the context ends.
  auto thread = start_thread(
      "scan-schedule", [&app, stop, schedule = std::move(schedule)] { run_scan_schedule(app, schedule, *stop); },
      nullptr);
  // If the thread cannot start, no handle exists and the error text is returned.
  if (!thread) return std::unexpected(thread.error());
  return std::make_unique<ScanScheduleHandle>(std::move(stop), std::move(*thread));
}

}  // namespace tallowmere
