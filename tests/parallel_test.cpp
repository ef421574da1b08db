// The data-parallel run behind platform/parallel.h: every index once, the first
// exception after the started tasks ended, calls from inside a task. Runs on
// Linux (oneTBB) and Windows (threads of its own).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/parallel.h"

namespace tallowmere {
namespace {

TEST(Parallel, CallsEveryIndexExactlyOnce) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
    std::vector<std::atomic<int>> calls(n);
    parallel_for_each_index(n, [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << n;
  }
}

TEST(Parallel, RethrowsTheTasksExceptionOnceStartedTasksHaveEnded) {
  std::atomic<int> running{0};
  std::atomic<bool> thrown{false};
  try {
    parallel_for_each_index(64, [&](std::size_t i) {
      running.fetch_add(1);
      if (i == 3) {
        thrown = true;
        running.fetch_sub(1);
        throw std::runtime_error("task 3 failed");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      running.fetch_sub(1);
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 3 failed");
  }
  // Nothing still runs once the call has returned.
  EXPECT_EQ(running.load(), 0);
}

TEST(Parallel, TasksMayRunParallelWorkOfTheirOwn) {
  std::atomic<int> inner{0};
  parallel_for_each_index(8, [&](std::size_t) { parallel_for_each_index(8, [&](std::size_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 64);
}

}  // namespace
}  // namespace tallowmere
