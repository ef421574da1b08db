#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "util/threads.h"

namespace tallowmere {
namespace {

// Threads made for each call rather than a long-lived pool: a call made from
// inside a task then simply gets helpers of its own instead of waiting for a
// pool that its own caller occupies.
class IndexRun {
 public:
  IndexRun(std::size_t n, const std::function<void(std::size_t)>& fn) : n_(n), fn_(fn) {}

  // Takes indices until none are left or a task has thrown.
  void work() {
    while (!failed_.load(std::memory_order_relaxed)) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= n_) return;
      try {
        fn_(i);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!first_error_) first_error_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
      }
    }
  }

  void rethrow_first_error() const {
    if (first_error_) std::rethrow_exception(first_error_);
  }

 private:
  const std::size_t n_;
  const std::function<void(std::size_t)>& fn_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr first_error_;
};

}  // namespace

void parallel_for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  IndexRun run(n, fn);
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(n, processors) - 1;  // the calling thread works too
  helpers.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) {
    auto helper = start_thread("parallel", [&run] { run.work(); }, nullptr);
    // Fewer helpers than wanted: the ones there are and this thread still take every index.
    if (!helper) break;
    helpers.push_back(std::move(*helper));
  }
  run.work();
  // Joined here, so every started task has ended.
  for (auto& helper : helpers) helper.join();
  run.rethrow_first_error();
}

}  // namespace tallowmere
