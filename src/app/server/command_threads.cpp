#include "app/server/command_threads.h"

#include <system_error>

#include "log/log.h"
#include "platform/platform.h"

namespace tallowmere::server {

bool CommandThreads::start(std::function<void()> work) {
  std::vector<std::thread> done;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    done = std::move(finished_);
    finished_.clear();
    const auto id = next_id_++;
    try {
      // The thread finishes under this same lock, so it cannot be done before its entry exists.
      running_.emplace(id, std::thread([this, id, work = std::move(work)] {
                         platform::set_thread_name("host-command");
                         work();
                         finish(id);
                       }));
      started = true;
    } catch (const std::system_error& e) {
      log::warn(log::kHost, "cannot start a command thread: {}", e.what());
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
