// Each folder is one task: list it, append its entries to the shared list in
// one locked piece, then start a task per subfolder. The scheduler runs a
// thread's own tasks newest first (depth first, few pending paths) and lets
// idle threads take the oldest ones (big subtrees), so no folder order is
// fixed across folders; within one folder, ids come from one reserved range
// in listing order.
#include "scan/walk.h"

#include <mutex>
#include <thread>
#include <vector>

#include "util/parallel.h"

namespace tallowmere {
namespace {

// Buffers one pool thread reuses from folder to folder.
struct ThreadBuffers {
  platform::Listing listing;
  EntryBatch batch;
};

std::string child_path(std::string_view parent, std::string_view name) {
  std::string path;
  const bool has_separator = !parent.empty() && parent.back() == platform::kPathSeparator;
  path.reserve(parent.size() + name.size() + 1);
  path.append(parent);
  if (!has_separator) path.push_back(platform::kPathSeparator);
  path.append(name);
  return path;
}

class Walker {
 public:
  Walker(const std::atomic<bool>& cancel, const ProgressSink& progress, const WalkOptions& options, unsigned threads)
      : cancel_(cancel), progress_(progress), options_(options), buffers_(threads), last_event_(options.now()) {}

  WalkOutcome run(const std::string& root, WorkArena& arena) {
    WalkOutcome outcome;
    entries_.add(kRootId, 0, 0, true, root);
    arena.execute([&] {
      TaskGroup group;
      group_ = &group;
      visit(root, kRootId);
      group.wait();
    });
    outcome.entries = std::move(entries_);
    // A cancel that came in after the last folder was listed still counts:
    // the caller asked to stop and must not get a result it takes as complete.
    outcome.cancelled = cancel_.load(std::memory_order_acquire);
    return outcome;
  }

 private:
  void visit(const std::string& path, std::uint64_t id) {
    if (cancel_.load(std::memory_order_relaxed)) return;
    ThreadBuffers& buffers = buffers_for_this_thread();
    auto& listing = buffers.listing;
    if (!options_.list(path, listing)) return;

    const std::size_t count = listing.items.size();
    const std::uint64_t first_id = next_id_.fetch_add(count, std::memory_order_relaxed);
    auto& batch = buffers.batch;
    batch.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const auto& item = listing.items[i];
      batch.add(first_id + i, id, item.is_dir ? 0 : item.size, item.is_dir, listing.name(item));
    }
    const std::uint64_t visited = visited_.fetch_add(count, std::memory_order_relaxed) + count;
    {
      std::lock_guard lock(entries_mutex_);
      entries_.append(batch);
    }
    report(path, visited);

    for (std::size_t i = 0; i < count; ++i) {
      const auto& item = listing.items[i];
      if (!item.is_dir) continue;
      group_->run(
          [this, child = child_path(path, listing.name(item)), child_id = first_id + i] { visit(child, child_id); });
    }
  }

  void report(const std::string& path, std::uint64_t visited) {
    {
      std::lock_guard lock(clock_mutex_);
      const auto now = options_.now();
      if (now - last_event_ < kProgressInterval) return;
      last_event_ = now;
    }
    if (progress_) progress_(ScanProgress{"walk", visited, 0, 0, path, "walk"});
  }

  ThreadBuffers& buffers_for_this_thread() {
    const unsigned slot = WorkArena::current_slot();
    if (slot < buffers_.size()) return buffers_[slot];
    thread_local ThreadBuffers spare;  // not expected: the pool numbers its threads below its size
    return spare;
  }

  const std::atomic<bool>& cancel_;
  const ProgressSink& progress_;
  const WalkOptions& options_;
  std::vector<ThreadBuffers> buffers_;
  TaskGroup* group_ = nullptr;

  std::atomic<std::uint64_t> next_id_{kRootId + 1};
  std::atomic<std::uint64_t> visited_{0};

  std::mutex entries_mutex_;
  EntryList entries_;

  std::mutex clock_mutex_;
  std::chrono::steady_clock::time_point last_event_;
};

}  // namespace

unsigned walk_thread_count(unsigned reported_processors) {
  if (reported_processors == 0) return 8;
  return reported_processors < 16 ? reported_processors : 16;
}

unsigned walk_thread_count() { return walk_thread_count(std::thread::hardware_concurrency()); }

WalkOutcome walk_volume(const std::string& root, const std::atomic<bool>& cancel, const ProgressSink& progress,
                        const WalkOptions& options) {
  const unsigned threads = options.threads == 0 ? walk_thread_count() : options.threads;
  WorkArena arena(threads);
  Walker walker(cancel, progress, options, arena.threads());
  return walker.run(root, arena);
}

}  // namespace tallowmere
