#pragma once
// Commands run on threads of their own, so a slow one never holds up other
// requests or the event stream. Their number is bounded by the host's places
// for token holders' requests.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "util/threads.h"

namespace tallowmere::server {

class CommandThreads {
 public:
  ~CommandThreads() { join_all(); }

  // False when no thread could be started. Whatever `work` throws is logged and
  // handed to `on_failure`, so that the command still gets its one reply.
  bool start(std::function<void()> work, FailureReport on_failure);
  // Waits for every command still running.
  void join_all();

 private:
  void finish(std::uint64_t id);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, std::thread> running_;
  std::vector<std::thread> finished_;  // done, joined at the next start or at join_all
  std::uint64_t next_id_ = 1;
};

}  // namespace tallowmere::server
