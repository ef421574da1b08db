#pragma once
// What the single-instance guard's tests share on every system: short time
// limits, a first copy's main thread, and the guard's lines of the log.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/instance/primary.h"
#include "app/instance/protocol.h"
#include "app/task_loop.h"
#include "test_support.h"

namespace tallowmere::test {

inline instance::Timing short_timing() {
  using namespace std::chrono_literals;
  instance::Timing timing;
  timing.gate_wait = 3s;
  timing.send_timeout = 1s;
  timing.ack_wait = 1s;
  timing.exit_wait = 200ms;
  timing.after_exit = 10ms;
  timing.lock_wait = 300ms;
  return timing;
}

// A first copy's main thread: a task loop on a thread of its own.
class MainThread {
 public:
  MainThread() : thread_([this] { loop_.run(); }) {}
  ~MainThread() {
    loop_.stop();
    thread_.join();
  }
  instance::Primary::PostToMain poster() {
    return [this](std::function<void()> task) { return loop_.post(std::move(task)); };
  }

 private:
  TaskLoop loop_;
  std::thread thread_;
};

// The guard's lines of the logs in `folder` as level and message ("WARN single-instance: ...").
inline std::vector<std::string> guard_lines(const std::filesystem::path& folder) {
  constexpr std::string_view kTarget = " tallowmere_lib::single_instance: ";
  std::vector<std::string> lines;
  for (const std::string& line : log_lines(folder)) {
    const auto target = line.find(kTarget);
    if (target != std::string::npos) lines.push_back(line.substr(0, target) + " " + line.substr(target + kTarget.size()));
  }
  return lines;
}

}  // namespace tallowmere::test
