#pragma once
// Process-wide slots shared by commands and workers. Each lock is held only to
// copy or swap a shared reference, never across work.

#include <atomic>
#include <memory>
#include <mutex>

namespace tallowmere {

struct ScanResult;

// The newest completed scan; empty until the first success, never emptied after.
class ScanResultSlot {
 public:
  std::shared_ptr<const ScanResult> get() const {
    std::lock_guard lock(mutex_);
    return result_;
  }
  void set(std::shared_ptr<const ScanResult> result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ScanResult> result_;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The running scan's cancel flag; at most one scan runs at a time.
class ScanCancelSlot {
 public:
  // A fresh flag stored in the slot, or null when a scan already runs.
  CancelFlag try_begin() {
    std::lock_guard lock(mutex_);
    if (flag_) return nullptr;
    flag_ = std::make_shared<std::atomic<bool>>(false);
    return flag_;
  }
  // True when a running scan was told to stop.
  bool cancel() {
    std::lock_guard lock(mutex_);
    if (!flag_) return false;
    flag_->store(true);
    return true;
  }
  bool is_running() const {
    std::lock_guard lock(mutex_);
    return flag_ != nullptr;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    flag_.reset();
  }

 private:
  mutable std::mutex mutex_;
  CancelFlag flag_;
};

}  // namespace tallowmere
