// No thread of ours ends the process: what its work throws is logged and
// handed to the caller's own report, and the thread's owner goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <string>

#include "app/task_loop.h"
#include "log_support.h"
#include "util/threads.h"

namespace tallowmere {
namespace {

class Threads : public test::ScratchLogTest {
 protected:
  bool has_line(const std::string& line) {
    const auto lines = logged_lines();
    return std::ranges::find(lines, line) != lines.end();
  }
};

TEST_F(Threads, AThreadsFailureIsLoggedAndReportedOnce) {
  struct Case {
    const char* name;
    std::function<void()> work;
    const char* reported;  // nullptr: nothing to report
  };
  const Case cases[] = {
      {"fine", [] {}, nullptr},
      {"runtime-error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"not-an-exception", [] { throw 42; }, "未知错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::string> report;
    auto reported = report.get_future();
    auto thread = start_thread(c.name, c.work, [&report](std::string text) { report.set_value(std::move(text)); });
    ASSERT_TRUE(thread) << thread.error();
    thread->join();
    if (c.reported == nullptr) {
      EXPECT_EQ(reported.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
      continue;
    }
    ASSERT_EQ(reported.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(reported.get(), c.reported);
    EXPECT_TRUE(has_line(std::string("ERROR tallowmere_lib: ") + c.name + " failed: " + c.reported));
  }
}

TEST_F(Threads, AReportThatThrowsIsLoggedAndGoesNoFurther) {
  auto thread = start_thread(
      "twice-failing", [] { throw std::runtime_error("first"); },
      [](std::string) { throw std::runtime_error("second"); });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_TRUE(has_line("ERROR tallowmere_lib: twice-failing failed: first"));
  EXPECT_TRUE(has_line("ERROR tallowmere_lib: twice-failing could not report its failure: second"));
}

// The main thread's loop runs what later copies hand over: one bad task must not end it.
TEST_F(Threads, TheMainThreadsLoopOutlivesATaskThatThrows) {
  TaskLoop loop;
  bool ran_after = false;
  loop.post([] { throw std::runtime_error("bad hand-over"); });
  loop.post([&] { ran_after = true; });
  loop.post([&] { loop.stop(); });
  loop.run();
  EXPECT_TRUE(ran_after);
  EXPECT_TRUE(has_line("ERROR tallowmere_lib: main-thread task failed: bad hand-over"));
}

}  // namespace
}  // namespace tallowmere
