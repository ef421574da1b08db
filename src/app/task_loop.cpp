#include "app/task_loop.h"

#include "util/threads.h"

namespace tallowmere {

bool TaskLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    tasks_.push_back(std::move(task));
  }
  changed_.notify_one();
  return true;
}

void TaskLoop::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
    if (stopped_) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    // A task that throws ends only itself: the loop serves the next hand-over.
    run_reporting_failure("main-thread task", task, nullptr);
    lock.lock();
  }
  tasks_.clear();
}

void TaskLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace tallowmere
