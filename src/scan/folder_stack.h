#pragma once
// The folders a walk has found but not yet listed, shared by the walk's threads.
// Newest first: each thread soon takes what it just found, so the walk goes depth
// first and few paths wait at a time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tallowmere {

struct PendingFolder {
  std::string path;
  std::uint64_t id = 0;
  unsigned depth = 0;
};

class FolderStack {
 public:
  explicit FolderStack(PendingFolder root) { pending_.push_back(std::move(root)); }

  // Waits until a folder is free (true) or the walk is over (false): every folder
  // taken has been finished and none waits, or stop() was called.
  bool take(PendingFolder& out) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !pending_.empty() || busy_ == 0; });
    if (stopped_ || pending_.empty()) return false;
    out = std::move(pending_.back());
    pending_.pop_back();
    ++busy_;
    return true;
  }

  // The folder taken last by this thread is done; `found` (emptied) are its subfolders.
  void finish(std::vector<PendingFolder>& found) {
    std::lock_guard lock(mutex_);
    const std::size_t added = found.size();
    for (auto& folder : found) pending_.push_back(std::move(folder));
    found.clear();
    --busy_;
    if (busy_ == 0 && pending_.empty()) {
      changed_.notify_all();
      over_.notify_all();
    } else if (added == 1) {
      changed_.notify_one();
    } else if (added > 1) {
      changed_.notify_all();
    }
  }

  // Ends the walk early: take() answers false from now on.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
    over_.notify_all();
  }

  // Waits up to `limit` for the walk to be over; true when it is.
  bool wait_over(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return over_.wait_for(lock, limit, [this] { return stopped_ || (busy_ == 0 && pending_.empty()); });
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable over_;
  std::vector<PendingFolder> pending_;
  unsigned busy_ = 0;
  bool stopped_ = false;
};

}  // namespace tallowmere
