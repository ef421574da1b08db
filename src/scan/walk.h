#pragma once
// The directory walk: lists folders from the root down and produces the entry
// list, in parallel across folders.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/entry.h"
#include "scan/progress.h"

namespace tallowmere {

inline constexpr std::chrono::milliseconds kProgressInterval{150};

// Folders deeper than this below the root are not listed (they stay as empty
// folders, with a warning in the log). A path the system opens whole holds at
// most 4096 bytes and each level takes two ("a/"), so only a path that does
// not name what it seems to (or a lister gone wrong) gets this far.
inline constexpr unsigned kMaxWalkDepth = 4096 / 2;

struct WalkOptions {
  // Lists one folder; the platform's lister unless a test replaces it.
  std::function<bool(const std::string& path, platform::Listing& out)> list = platform::list_directory;
  // The clock progress is measured with.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Threads the walk starts with; 0 = walk_thread_count().
  unsigned threads = 0;
  // Threads it may grow to while it waits on the disk; 0 = kMaxWalkThreads.
  unsigned max_threads = 0;
  // Bytes read from storage so far, which tells a walk waiting on the disk from
  // one waiting for processors that other programs hold.
  std::function<std::optional<std::uint64_t>()> storage_reads = platform::storage_bytes_read;
  // At background priority for disk and processor (scheduled scans, which nobody waits for).
  bool background = false;
};

// At most this many unreadable places are named; all are counted.
inline constexpr std::size_t kMaxUnreadableNamed = 100;

struct WalkOutcome {
  EntryList entries;  // never empty: the root entry is always there
  bool cancelled = false;
  unsigned threads_used = 0;  // how many threads the walk ended with
  // Folders that could not be listed and items whose details could not be read.
  std::uint64_t unreadable_count = 0;
  std::vector<std::string> unreadable;  // the first kMaxUnreadableNamed of them
};

// The most threads a walk grows to: enough reads in flight to keep a disk busy.
inline constexpr unsigned kMaxWalkThreads = 16;

// The processor count capped at 16, or 8 when the system reports 0.
unsigned walk_thread_count(unsigned reported_processors);
unsigned walk_thread_count();

// `root` is the folder as the session formed it (ending with the separator);
// the root entry is named `root` and has id 5; the others get 6, 7, … in
// listing order within each folder. Of a file with several names, the first
// name met keeps its sizes and the others are marked as links. A folder whose listing reports the
// identity of one listed before is not entered again (a warning is logged),
// so no path, however formed, makes the walk go round in circles.
WalkOutcome walk_volume(const std::string& root, const std::atomic<bool>& cancel, const ProgressSink& progress,
                        const WalkOptions& options = {});

}  // namespace tallowmere
