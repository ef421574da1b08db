// Each folder is one piece of work: list it, append its entries to the shared
// list in one locked piece, then offer its subfolders to the walk's threads.
// Within one folder, ids come from one reserved range in listing order; no
// order across folders is fixed.
//
// A warm walk is bound by the processors, a cold one by the disk. So the walk
// starts with one thread per processor and, once it reads steadily from the disk
// while folders wait, grows straight to kMaxWalkThreads to keep more reads in
// flight. The processors' load is no sign of it: on a virtual disk a cold walk
// keeps them 60-85 % busy (the kernel's side of the reads), and a rule of "less
// than half busy" left it at 2 threads, a third slower. Only where the system
// cannot tell reads from storage does that rule decide. Without the disk's
// reads a walk that is short of processors (other programs hold them) would
// look the same, and more threads only make that worse. The scheduler library sizes a
// pool once, which is why the walk keeps threads of its own.
//
// A folder is entered once: its listing's identity goes into a set shared by
// the threads, checked once per folder (never per file) and split into shards
// so that threads finishing folders together rarely wait on each other.
#include "scan/walk.h"

#include <array>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log/log.h"
#include "scan/folder_stack.h"
#include "util/path.h"
#include "util/threads.h"

namespace tallowmere {
namespace {

// How often the walk looks at whether its threads wait on the disk.
constexpr std::chrono::milliseconds kGrowthCheck{20};
// Read from storage between two looks, the sign of a cold walk: 12.5 MB/s. A cold
// walk here reads 65-90 MB/s of folders and file records; a warm one nothing,
// and one with a few folders off the disk only now and then.
constexpr std::uint64_t kDiskBoundReads = 256 * 1024;

// Buffers one walk thread reuses from folder to folder.
struct ThreadBuffers {
  platform::Listing listing;
  EntryBatch batch;
  std::vector<PendingFolder> found;
};

// Processor time of the whole process against the wall clock since the last look.
class BusyMeter {
 public:
  BusyMeter() : cpu_(platform::process_cpu_seconds()), wall_(std::chrono::steady_clock::now()) {}
  // Processors kept busy on average since the last call.
  double processors_busy() {
    const double cpu = platform::process_cpu_seconds();
    const auto wall = std::chrono::steady_clock::now();
    const double cpu_seconds = cpu - cpu_;
    const double wall_seconds = std::chrono::duration<double>(wall - wall_).count();
    cpu_ = cpu;
    wall_ = wall;
    return wall_seconds > 0 ? cpu_seconds / wall_seconds : 0;
  }

 private:
  double cpu_;
  std::chrono::steady_clock::time_point wall_;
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

// The first name met of each file with several names, shared by the threads.
// Consulted only for such files, which are few.
class FirstNames {
 public:
  // The id of the file's first name: `id` itself when it is the first.
  std::uint64_t first(const platform::LinkedItem& file, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return seen_.try_emplace(Key{file.device, file.inode}, id).first->second;
  }

 private:
  using Key = platform::FolderIdentity;  // device and inode
  struct Hash {
    std::size_t operator()(const Key& f) const {
      return std::hash<std::uint64_t>{}((f.inode * 0x9E3779B97F4A7C15ull) ^ f.device);
    }
  };
  std::mutex mutex_;
  std::unordered_map<Key, std::uint64_t, Hash> seen_;
};

// What could not be read: all counted, the first few named.
class Unreadable {
 public:
  void add(std::string path) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (named_.size() < kMaxUnreadableNamed) named_.push_back(std::move(path));
  }
  void move_into(WalkOutcome& outcome) {
    std::lock_guard lock(mutex_);
    outcome.unreadable_count = count_;
    outcome.unreadable = std::move(named_);
  }

 private:
  std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::vector<std::string> named_;
};

class Walker {
 public:
  Walker(const std::string& root, const std::atomic<bool>& cancel, const ProgressSink& progress,
         const WalkOptions& options)
      : cancel_(cancel), progress_(progress), options_(options), stack_({root, kRootId, 0}), last_event_(options.now()) {
    entries_.add(kRootId, 0, 0, true, root);
  }

  WalkOutcome run(unsigned threads, unsigned max_threads, unsigned processors) {
    std::vector<std::thread> pool;
    bool can_grow = true;
    // A thread that cannot be made leaves the walk to the ones it has; with none, the walk fails.
    auto grow_to = [&](unsigned count) {
      while (pool.size() < count) {
        auto thread = start_thread("walk", [this] { work(); }, [this](std::string text) { fail_with(text); });
        if (!thread) {
          if (pool.empty()) fail_with("cannot start the walk: " + thread.error());
          can_grow = false;
          return;
        }
        pool.push_back(std::move(*thread));
      }
    };
    grow_to(threads);
    BusyMeter meter;
    std::optional<std::uint64_t> reads = options_.storage_reads();
    while (!stack_.wait_over(kGrowthCheck)) {
      if (!can_grow || pool.size() >= max_threads) continue;
      const double busy = meter.processors_busy();
      const double usable = std::min<double>(static_cast<double>(pool.size()), processors);
      const std::optional<std::uint64_t> reads_now = options_.storage_reads();
      const bool disk_bound = reads && reads_now ? *reads_now >= *reads + kDiskBoundReads : busy < usable / 2;
      reads = reads_now;
      if (disk_bound && stack_.waiting() >= pool.size()) {
        log::info(log::kScan, "遍历线程 {} → {}（处理器占用 {:.2f}）", pool.size(), max_threads, busy);
        grow_to(max_threads);
      }
    }
    for (auto& thread : pool) thread.join();
    if (failure_) std::rethrow_exception(failure_);

    WalkOutcome outcome;
    outcome.entries = std::move(entries_);
    unreadable_.move_into(outcome);
    outcome.threads_used = static_cast<unsigned>(pool.size());
    // A cancel that came in after the last folder was listed still counts:
    // the caller asked to stop and must not get a result it takes as complete.
    outcome.cancelled = cancel_.load(std::memory_order_acquire);
    return outcome;
  }

 private:
  void fail_with(const std::string& text) {
    {
      std::lock_guard lock(failure_mutex_);
      if (!failure_) failure_ = std::make_exception_ptr(std::runtime_error(text));
    }
    stack_.stop();
  }

  void work() {
    ThreadBuffers buffers;
    PendingFolder folder;
    while (stack_.take(folder)) {
      try {
        if (cancel_.load(std::memory_order_relaxed)) {
          stack_.stop();
        } else {
          visit(folder, buffers);
        }
      } catch (...) {
        std::lock_guard lock(failure_mutex_);
        if (!failure_) failure_ = std::current_exception();
        stack_.stop();
      }
      stack_.finish(buffers.found);
    }
  }

  void visit(const PendingFolder& folder, ThreadBuffers& buffers) {
    auto& listing = buffers.listing;
    if (!options_.list(folder.path, listing)) {
      unreadable_.add(folder.path);
      if (folder.id == kRootId) take_root_sizes(listing);
      return;
    }
    if (listing.folder && !visited_folders_.first_visit(*listing.folder)) {
      log::warn(log::kScan, "文件夹已遍历过，不再进入: {}", folder.path);
      return;
    }
    for (const std::string& name : listing.unreadable) unreadable_.add(join_path(folder.path, name));

    const std::size_t count = listing.items.size();
    const std::uint64_t first_id = next_id_.fetch_add(count, std::memory_order_relaxed);
    auto& batch = buffers.batch;
    batch.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const auto& item = listing.items[i];
      batch.add(first_id + i, folder.id, item.size, item.disk, item.is_dir, listing.name(item));
    }
    for (const platform::LinkedItem& file : listing.links) {
      if (file.item >= count) continue;
      const std::uint64_t id = first_id + file.item;
      const std::uint64_t first = first_names_.first(file, id);
      if (first == id) continue;
      batch.items[file.item].is_link = true;
      batch.links.push_back({id, first});
    }
    const std::uint64_t visited = visited_.fetch_add(count, std::memory_order_relaxed) + count;
    {
      std::lock_guard lock(entries_mutex_);
      if (folder.id == kRootId) set_root_sizes(listing);
      entries_.append(batch);
    }
    report(folder.path, visited);

    for (std::size_t i = 0; i < count; ++i) {
      const auto& item = listing.items[i];
      if (!item.is_dir) continue;
      if (folder.depth >= kMaxWalkDepth) {
        warn_too_deep(folder.path);
        break;
      }
      buffers.found.push_back({join_path(folder.path, listing.name(item)), first_id + i, folder.depth + 1});
    }
  }

  // The root has no parent listing: its own sizes come with its own.
  void set_root_sizes(const platform::Listing& listing) {
    entries_[0].size = listing.folder_size.value_or(0);
    entries_.disk(0) = listing.folder_disk.value_or(0);
  }
  void take_root_sizes(const platform::Listing& listing) {
    std::lock_guard lock(entries_mutex_);
    set_root_sizes(listing);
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

  const std::atomic<bool>& cancel_;
  const ProgressSink& progress_;
  const WalkOptions& options_;
  FolderStack stack_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;

  std::atomic<std::uint64_t> next_id_{kRootId + 1};
  std::atomic<std::uint64_t> visited_{0};
  VisitedFolders visited_folders_;
  FirstNames first_names_;
  Unreadable unreadable_;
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
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = options.threads == 0 ? walk_thread_count() : options.threads;
  const unsigned max_threads = std::max(threads, options.max_threads == 0 ? kMaxWalkThreads : options.max_threads);
  platform::begin_listing_run();
  Walker walker(root, cancel, progress, options);
  return walker.run(threads, max_threads, processors);
}

}  // namespace tallowmere
