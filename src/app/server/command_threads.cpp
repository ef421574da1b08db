#include "app/server/command_threads.h"

#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere::server {

bool CommandThreads::start(std::function<void()> work, FailureReport on_failure) {
  std::vector<std::thread> done;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    done = std::move(finished_);
    finished_.clear();
    const auto id = next_id_++;
    // The thread finishes under this same lock, so it cannot be done before its entry exists.
    auto thread = start_thread(
        "host-command",
        [this, id, work = std::move(work), on_failure = std::move(on_failure)] {
          run_reporting_failure("host-command", work, on_failure);
          finish(id);
        },
        nullptr);
    if (thread) {
      running_.emplace(id, std::move(*thread));
      started = true;
    } else {
      log::warn(log::kHost, "cannot start a command thread: {}", thread.error());
    }
  }
  for (auto& thread : done) thread.join();
  return started;
}

void CommandThreads::finish(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = running_.find(id);
  finished_.push_back(std::move(it->second));
  running_.erase(it);
  changed_.notify_all();
}

void CommandThreads::join_all() {
  std::vector<std::thread> done;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_.empty(); });
    done = std::move(finished_);
    finished_.clear();
  }
  for (auto& thread : done) thread.join();
}

}  // namespace tallowmere::server
