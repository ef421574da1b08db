#pragma once
// A small face over the task scheduler, so the rest of the program never sees
// its headers: a pool of a chosen size and a group of tasks that runs in it.

#include <cstddef>
#include <functional>
#include <memory>

namespace tallowmere {

// A pool of `threads` threads, counting the one that calls execute().
class WorkArena {
 public:
  explicit WorkArena(unsigned threads);
  ~WorkArena();
  WorkArena(const WorkArena&) = delete;
  WorkArena& operator=(const WorkArena&) = delete;

  unsigned threads() const { return threads_; }
  // Runs `fn` inside the pool; the caller takes part until `fn` returns.
  void execute(const std::function<void()>& fn);
  // Index of the calling thread among the pool's threads, 0 .. threads() - 1,
  // when called from work running in a pool; lets callers keep buffers per thread.
  static unsigned current_slot();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned threads_;
};

// Tasks started from inside a WorkArena run on that arena's threads. Tasks may
// start more tasks; wait() helps run them and returns once all have finished,
// rethrowing the first exception one of them threw.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();  // waits for what is still running
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> fn);
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Calls fn(i) for every i in [0, n) on the process-wide pool, one index per task
// (each may be a whole file to read), and returns when all are done.
void parallel_for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace tallowmere
