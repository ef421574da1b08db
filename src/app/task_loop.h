#pragma once
// The server program's main thread: it runs what other threads hand it, one
// task after the other, until it is stopped. (The window program's main thread
// runs the toolkit's loop instead.)

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tallowmere {

class TaskLoop {
 public:
  // Queues `task`; false once the loop has stopped (the task is dropped).
  bool post(std::function<void()> task);

  // Runs queued tasks on the calling thread until stop(); what is still queued then is dropped.
  void run();

  // From any thread.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
};

}  // namespace tallowmere
