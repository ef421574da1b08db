#pragma once
// Daily usage history: one record per day with a scan, one snapshot per drive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/time.h"

namespace tallowmere {

struct DriveSnapshot {
  std::string letter;
  std::uint64_t usedBytes = 0;
  std::uint64_t totalBytes = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("letter", s.letter);
    v("usedBytes", s.usedBytes);
    v("totalBytes", s.totalBytes);
  }
};

struct DailyRecord {
  std::string date;
  std::vector<DriveSnapshot> drives;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("date", s.date);
    v("drives", s.drives);
  }
};

struct History {
  std::vector<DailyRecord> records;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("records", s.records);
  }
};

inline constexpr int kHistoryRetentionDays = 90;

// Never fails: a missing or damaged file reads as an empty history.
History load_history();

// Whether scans in this process record their usage at all: the program does;
// the command line only when asked to. On by default.
void set_usage_recording(bool enabled);

// Updates today's snapshot of `drive` and drops records older than 90 days.
// A history file that exists but cannot be decoded is set aside as
// "corrupt-history-<time stamp>.json" first; failures are logged, never raised.
// The whole read-modify-write holds the lock "history.json.lock", so scans in
// several processes each keep their snapshot.
void record_scan_usage(const std::string& drive, std::uint64_t used_bytes, std::uint64_t total_bytes,
                       SystemTime now = std::chrono::system_clock::now());

// The last `days` records that hold at least one snapshot (missing: 30; clamped to 1..90).
std::vector<DailyRecord> recent_history(std::optional<std::uint32_t> days);

// The pure steps, for reuse and tests.
void apply_scan_usage(History& history, const std::string& today, const std::string& drive, std::uint64_t used_bytes,
                      std::uint64_t total_bytes);
void drop_records_before(History& history, const std::string& cutoff);

}  // namespace tallowmere
