#pragma once
// What the metrics report beyond the live drive list: the figures of each
// scanned root, of the last clean scan and of the last duplicate search. They
// are taken from the program's own events, so scans started from the page and
// scheduled ones count alike; nothing here holds a whole scan tree.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tallowmere {
class ScanResult;
class EventHub;
struct AppContext;
}

namespace tallowmere::metrics {

struct FolderFigure {
  std::string path;
  std::uint64_t bytes = 0;
};

struct RootFigures {
  std::string root;
  std::uint64_t disk_bytes = 0;
  std::uint64_t apparent_bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::optional<std::uint64_t> unreadable;  // absent for a root never scanned here
  double duration_seconds = 0;
  double end_time_seconds = 0;  // Unix time
  std::vector<FolderFigure> largest_folders;  // top-level, largest first
};

// The root's figures from a finished scan; `top_folders` of its top-level folders.
RootFigures root_figures_of(const ScanResult& result, std::size_t top_folders, double duration_seconds,
                            double end_time_seconds);

class ObservedFigures {
 public:
  // Roots kept at most; the oldest scanned one goes first, so labels stay bounded.
  static constexpr std::size_t kMaxRoots = 64;

  void record_scan(RootFigures figures);
  void record_clean_scan(const Json& payload);  // "clean:scan-done"
  void record_duplicates(const Json& payload);  // "dedupe:done"

  std::vector<RootFigures> roots() const;  // by root
  // Rule id → bytes the last clean scan would take; empty before the first.
  std::map<std::string, std::uint64_t> clean_rule_bytes() const;
  std::optional<std::uint64_t> duplicate_reclaimable_bytes() const;
  std::uint64_t scans_completed() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, RootFigures> roots_;
  std::map<std::string, std::uint64_t> clean_rule_bytes_;
  std::optional<std::uint64_t> reclaimable_;
  std::uint64_t scans_ = 0;
};

// Listens on the program's events for as long as the process runs; top
// folders per root from `top_folders`, read at each scan's end.
void observe_events(AppContext& app, ObservedFigures& figures);

}  // namespace tallowmere::metrics
