// Each folder is one task: list it, append its entries to the shared list in
// one locked piece, then start a task per subfolder. The scheduler runs a
// thread's own tasks newest first (depth first, few pending paths) and lets
// idle threads take the oldest ones (big subtrees), so no folder order is
// fixed across folders; within one folder, ids come from one reserved range
// in listing order.
//
// A folder is entered once: its listing's identity goes into a set shared by
// the threads, checked once per folder (never per file) and split into shards
// so that threads finishing folders together rarely wait on each other.
#include "scan/walk.h"

#include <array>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "log/log.h"
#include "util/parallel.h"
#include "util/path.h"

namespace tallowmere {
namespace {

// Buffers one pool thread reuses from folder to folder.
struct ThreadBuffers {
  platform::Listing listing;
  EntryBatch batch;
};

class VisitedFolders {
 public:
  // True only for the first call with `folder`.
  bool first_visit(const platform::FolderIdentity& folder) {
    const std::size_t hash = Hash{}(folder);
    Shard& shard = shards_[(hash >> 16) % kShards];  // other bits than the shard's own buckets use
    std::lock_guard lock(shard.mutex);
    return shard.seen.insert(folder).second;
  }

 private:
  struct Hash {
    std::size_t operator()(const platform::FolderIdentity& f) const {
      return std::hash<std::uint64_t>{}((f.inode * 0x9E3779B97F4A7C15ull) ^ f.device);
    }
  };
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_set<platform::FolderIdentity, Hash> seen;
  };
  static constexpr std::size_t kShards = 64;
  std::array<Shard, kShards> shards_;
};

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
      visit(root, kRootId, 0);
      group.wait();
    });
    outcome.entries = std::move(entries_);
    // A cancel that came in after the last folder was listed still counts:
    // the caller asked to stop and must not get a result it takes as complete.
    outcome.cancelled = cancel_.load(std::memory_order_acquire);
    return outcome;
  }

 private:
  void visit(const std::string& path, std::uint64_t id, unsigned depth) {
    if (cancel_.load(std::memory_order_relaxed)) return;
    ThreadBuffers& buffers = buffers_for_this_thread();
    auto& listing = buffers.listing;
    if (!options_.list(path, listing)) return;
    if (listing.folder && !visited_folders_.first_visit(*listing.folder)) {
      log::warn(log::kScan, "文件夹已遍历过，不再进入: {}", path);
      return;
    }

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
      if (depth >= kMaxWalkDepth) {
        warn_too_deep(path);
        break;
      }
      group_->run([this, child = join_path(path, listing.name(item)), child_id = first_id + i, depth] {
        visit(child, child_id, depth + 1);
      });
    }
  }

  void warn_too_deep(const std::string& path) {
    if (too_deep_warned_.exchange(true, std::memory_order_relaxed)) return;  // once per walk is enough
    log::warn(log::kScan, "文件夹层级超过 {} 层，更深的文件夹不再遍历: {}", kMaxWalkDepth, path);
  }

  void report(const std::string& path, std::uint64_t visited) {
    {
      std::lock_guard lock(clock_mutex_);
      const auto now = options_.now();
      if (now - last_event_ < kProgressInterval) return;
      last_event_ = now;
    }
    if (progress_) progress_(ScanProgress{kWalkMode, visited, 0, 0, path, kWalkMode});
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
  VisitedFolders visited_folders_;
  std::atomic<bool> too_deep_warned_{false};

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
