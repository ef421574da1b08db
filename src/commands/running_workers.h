#pragma once
// The command workers still running on a context. Each one holds the context
// until its very last step, so whoever ends the context waits for them first.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tallowmere {

class RunningWorkers {
 public:
  RunningWorkers() = default;
  ~RunningWorkers() { wait_all(); }
  RunningWorkers(const RunningWorkers&) = delete;
  RunningWorkers& operator=(const RunningWorkers&) = delete;

  // Counts one worker from before its thread starts until end() or its destruction.
  class Entry {
   public:
    explicit Entry(RunningWorkers& workers) : workers_(&workers) {
      std::lock_guard lock(workers_->mutex_);
      ++workers_->count_;
    }
    Entry(Entry&& other) noexcept : workers_(other.workers_) { other.workers_ = nullptr; }
    Entry& operator=(Entry&&) = delete;
    ~Entry() { end(); }

    void end() {
      if (workers_ == nullptr) return;
      {
        std::lock_guard lock(workers_->mutex_);
        --workers_->count_;
      }
      workers_->ended_.notify_all();
      workers_ = nullptr;
    }

   private:
    RunningWorkers* workers_;
  };

  Entry enter() { return Entry(*this); }

  void wait_all() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t count_ = 0;
};

}  // namespace tallowmere
