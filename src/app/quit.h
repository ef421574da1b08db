#pragma once
// The one way out of the program: request_quit, guarded by a watchdog that
// forces the exit when the graceful path stalls.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tallowmere {

struct AppContext;

// "1.5s", "750ms", "2s".
std::string compact_duration(std::chrono::milliseconds duration);

class QuitController {
 public:
  using ForceExit = std::function<void(int code)>;

  // `force_exit` ends the process at once (the watchdog's way out).
  QuitController(AppContext& app, ForceExit force_exit);

  // Work that must stop before the process ends (the alert engine), run in order.
  void on_quit(std::function<void()> stop);

  // Arms the watchdog, records the request, stops what runs, then releases
  // wait_for_quit(). Safe to call from any thread, more than once.
  void request_quit(const std::string& reason, std::chrono::milliseconds grace);

  // Blocks the main thread until a quit was requested and the graceful steps ran.
  void wait_for_quit();

 private:
  AppContext& app_;
  ForceExit force_exit_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::function<void()>> stops_;
  bool quit_ = false;
};

}  // namespace tallowmere
