// Scheduled scans: rounds over the roots with a pause between, through the
// page's scan session, never beside another scan.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/app_context.h"
#include "commands/scan_schedule.h"
#include "commands/scan_session.h"
#include "test_support.h"
#include "util/path.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

TEST(ScanSchedule, TwoIntervalsGiveTwoScansNoneBesideAnother) {
  test::ScratchEnv env;
  const auto scheduled = utf8_from_path(env.root() / "scheduled");
  const auto pages = utf8_from_path(env.root() / "pages");
  test::make_tree(scheduled, 6, 3);
  test::make_tree(pages, 2, 2);

  // What happened, in order: each listing by the root of its scan, each scan's end by its drive.
  std::mutex mutex;
  std::vector<std::string> happened;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    happened.push_back(std::move(what));
  };
  test::Gate page_scan;
  auto app = std::make_unique<AppContext>();
  app->walk_options.list = [&](const std::string& path, platform::Listing& out) {
    const bool of_page = path.starts_with(pages);
    if (path == scan_root_of(pages)) page_scan.arrive_and_wait();
    note(of_page ? "list pages" : "list scheduled");
    return platform::list_directory(path, out);
  };
  const auto subscription = app->events.subscribe([&](std::string_view name, const Json& payload) {
    if (name == "scan:done" || name == "scan:error") note(std::string(name) + " " + payload.value("drive", "?"));
  });

  // The page's scan runs, held in its first listing, when the schedule begins.
  ASSERT_TRUE(start_scan_worker(*app, pages, false, app->walk_options));
  page_scan.wait_for_arrival();

  const ScanSchedule schedule{{scheduled}, 6h};
  StopFlag stop;
  int intervals = 0;
  int checks = 0;
  ScanScheduleDeps deps;
  deps.wait = [&](std::chrono::milliseconds duration) {
    if (duration == schedule.interval) {
      if (++intervals == 2) stop.request();
      return;
    }
    EXPECT_EQ(duration, kScanCheckInterval);
    // The schedule found a scan running and waits for it: only now is the page's let go.
    if (++checks == 1) page_scan.open();
    std::this_thread::sleep_for(1ms);
  };
  run_scan_schedule(*app, schedule, stop, deps);
  EXPECT_EQ(intervals, 2);
  EXPECT_FALSE(app->scan_cancel.is_running());
  app->events.unsubscribe(subscription);
  app.reset();  // every worker is done

  // Each scan's listings lie between its start and its end, with no other scan's among them.
  std::vector<std::string> ends;
  std::string current;
  for (const auto& what : happened) {
    if (what.starts_with("list ")) {
      const auto root = what.substr(5);
      if (current.empty()) current = root;
      ASSERT_EQ(root, current) << "a listing of one scan inside another";
    } else {
      ASSERT_FALSE(current.empty()) << what;
      EXPECT_EQ(what, "scan:done " + (current == "pages" ? pages : scheduled));
      ends.push_back(current);
      current.clear();
    }
  }
  EXPECT_EQ(ends, (std::vector<std::string>{"pages", "scheduled", "scheduled"}));
}

TEST(ScanSchedule, StopsWhileWaitingForARunningScan) {
  test::ScratchEnv env;
  const auto root = utf8_from_path(env.root() / "tree");
  test::make_tree(root, 1, 1);
  test::Gate held;
  AppContext app;
  app.walk_options.list = [&](const std::string& path, platform::Listing& out) {
    held.arrive_and_wait();
    return platform::list_directory(path, out);
  };
  ASSERT_TRUE(start_scan_worker(app, root, false, app.walk_options));
  held.wait_for_arrival();

  StopFlag stop;
  ScanScheduleDeps deps;
  int waits = 0;
  deps.wait = [&](std::chrono::milliseconds) {
    if (++waits == 3) stop.request();
  };
  run_scan_schedule(app, {{root}, 1h}, stop, deps);
  EXPECT_EQ(waits, 3);  // returned without an interval and without starting a scan of its own
  held.open();
}

TEST(ScanSchedule, DurationsTakeOneWholeNumberAndAUnit) {
  const std::vector<std::pair<std::string, std::int64_t>> good{{"1s", 1}, {"90s", 90}, {"15m", 900}, {"6h", 21600}, {"2d", 172800}, {"366d", 31622400}};
  for (const auto& [text, seconds] : good) {
    auto parsed = parse_duration(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->count(), seconds) << text;
  }
  for (const char* bad : {"", "6", "h", "0s", "-1h", "1.5h", "6H", "6 h", "1w", "367d", "99999999999999999999s", "6hh"})
    EXPECT_FALSE(parse_duration(bad)) << bad;
}

}  // namespace
}  // namespace tallowmere
