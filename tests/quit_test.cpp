/*
 * Tests a quit controller and its duration text. A quit request records the reason as a
 * diagnostics event, then runs the stop handlers registered with on_quit, and wait_for_quit
 * returns once they have finished. A watchdog is given the exit callback and a time limit. If a
 * stop handler is still running after that limit, the watchdog calls the callback with code 0 and
 * logs a warning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/quit.h"
#include "commands/app_context.h"
#include "log/log.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

TEST(Quit, CompactDuration) {
  // Under a second is shown as whole milliseconds; longer spans are shown as seconds with trailing
  // zeros dropped, so 1250 gives "1.25s" and 2000 gives "2s".
  const std::pair<int, const char*> cases[] = {{750, "750ms"}, {1500, "1.5s"}, {2000, "2s"}, {1250, "1.25s"}, {0, "0ms"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(compact_duration(std::chrono::milliseconds(ms)), text);
}

TEST(Quit, GracefulPathRecordsTheReasonAndStopsWhatRuns) {
  AppContext app;
  // The watchdog outlives this test; it may only touch what it owns.
  auto forced = std::make_shared<std::atomic<int>>(-1);
  // The forced code starts at -1, so a value other than -1 would mean the watchdog fired even
  // though the stop finished in time.
  QuitController quit(app, [forced](int code) { forced->store(code); });
  bool stopped = false;
  quit.on_quit([&] { stopped = true; });
  quit.request_quit("tray", 1500ms);
  quit.wait_for_quit();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(forced->load(), -1);
  auto events = app.diagnostics.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["category"], "session");
  EXPECT_EQ(events[0]["message"], "quit requested");
  EXPECT_EQ(dump_compact(events[0]["details"]), R"({"reason":"tray"})");
  EXPECT_EQ(events[0]["level"], "info");
}

TEST(Quit, WatchdogForcesTheExitWhenAStopStalls) {
  test::ScratchEnv env;
  ASSERT_TRUE(log::start_logging(env.log_dir(), std::nullopt));
  AppContext app;
  std::promise<int> forced;
  auto forced_code = forced.get_future();
  std::promise<void> release;
  auto released = release.get_future().share();
  QuitController quit(app, [&](int code) { forced.set_value(code); });
  // The handler blocks until the test releases it, so the stop cannot end before the 50 ms limit.
  quit.on_quit([released] { released.wait(); });  // an engine that never notices its stop flag

  // request_quit runs on its own thread because it stays inside the blocked handler; the main
  // thread waits on the forced exit first and only then releases the handler so the thread can be
  // joined.
  std::thread quitting([&] { quit.request_quit("console", 50ms); });
  EXPECT_EQ(forced_code.get(), 0);
  release.set_value();
  quitting.join();
  // Logging is stopped before the log files are read back for the warning text.
  log::stop_logging();

  std::string logs;
  for (const auto& file : test::files_starting_with(env.log_dir(), "tallowmere.log.")) logs += test::read_text(file);
  EXPECT_NE(logs.find("WARN tallowmere_lib: Quit did not finish within 50ms; forcing process exit"), std::string::npos)
      << logs;
}

}  // namespace
}  // namespace tallowmere
