#include "util/parallel.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <optional>

namespace tallowmere {

struct WorkArena::Impl {
  explicit Impl(int threads) : arena(threads) {
    // The scheduler keeps to one thread per processor unless allowed more;
    // a pool asked for more gets them while it lives.
    if (threads > tbb::info::default_concurrency())
      limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
  }
  std::optional<tbb::global_control> limit;
  tbb::task_arena arena;
};

WorkArena::WorkArena(unsigned threads)
    : impl_(std::make_unique<Impl>(static_cast<int>(threads == 0 ? 1 : threads))),
      threads_(threads == 0 ? 1 : threads) {}

WorkArena::~WorkArena() = default;

void WorkArena::execute(const std::function<void()>& fn) { impl_->arena.execute(fn); }

unsigned WorkArena::current_slot() {
  const int slot = tbb::this_task_arena::current_thread_index();
  return slot < 0 ? 0 : static_cast<unsigned>(slot);
}

struct TaskGroup::Impl {
  tbb::task_group group;
};

TaskGroup::TaskGroup() : impl_(std::make_unique<Impl>()) {}

TaskGroup::~TaskGroup() {
  // The scheduler's own destructor complains about tasks never waited for;
  // waiting here keeps an early return in the caller safe.
  try {
    impl_->group.wait();
  } catch (...) {
  }
}

void TaskGroup::run(std::function<void()> fn) { impl_->group.run(std::move(fn)); }

void TaskGroup::wait() { impl_->group.wait(); }

void parallel_for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn) {
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, n, 1),
      [&fn](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) fn(i);
      },
      tbb::simple_partitioner());
}

}  // namespace tallowmere
