// Scheduled scans run at background priority: the thread that lowers itself
// and every thread it starts afterwards (the walk's), never the others.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/platform.h"

namespace tallowmere {
namespace {

struct Priority {
  int io_class = -1;
  int nice = 0;
};

Priority of_this_thread() {
  constexpr int kWhoProcess = 1;
  const long io = ::syscall(SYS_ioprio_get, kWhoProcess, 0);
  return {static_cast<int>(io >> 13), ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))};
}

TEST(BackgroundPriority, ReachesThreadsStartedAfterwardOnly) {
  constexpr int kIdleClass = 3;
  Priority lowered;
  Priority started_after;
  std::thread([&] {
    auto entered = platform::enter_background_priority();
    ASSERT_TRUE(entered) << entered.error();
    lowered = of_this_thread();
    std::thread([&] { started_after = of_this_thread(); }).join();
  }).join();
  EXPECT_EQ(lowered.io_class, kIdleClass);
  EXPECT_EQ(lowered.nice, 19);
  EXPECT_EQ(started_after.io_class, kIdleClass);
  EXPECT_EQ(started_after.nice, 19);

  const auto untouched = of_this_thread();
  EXPECT_NE(untouched.io_class, kIdleClass);
  EXPECT_NE(untouched.nice, 19);
}

}  // namespace
}  // namespace tallowmere
