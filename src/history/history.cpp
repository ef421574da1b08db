#include "history/history.h"

#include <algorithm>
#include <atomic>

#include "config/paths.h"
#include "log/log.h"
#include "util/file_io.h"
#include "util/path.h"

namespace tallowmere {
namespace {

std::atomic<bool> usage_recording{true};

struct LoadedHistory {
  History history;
  bool damaged = false;  // the file exists but does not decode
};

LoadedHistory load_history_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) {
    std::error_code ec;
    return {History{}, std::filesystem::exists(path, ec)};
  }
  auto decoded = decode_record<History>(*text, FieldMode::required);
  if (!decoded) return {History{}, true};
  return {std::move(*decoded), false};
}

}  // namespace

History load_history() {
  auto path = history_path();
  if (!path) return History{};
  // Under the save lock, and only when it is free at once: a save in progress
  // keeps its temporary file, and a reader never waits on a writer.
  if (auto lock = lock_beside_if_free(*path)) {
    if (const std::size_t removed = remove_leftover_temporaries(*path); removed > 0)
      log::info(log::kHistory, "removed {} temporary file(s) of interrupted saves", removed);
  }
  return load_history_file(*path).history;
}

void apply_scan_usage(History& history, const std::string& today, const std::string& drive, std::uint64_t used_bytes,
                      std::uint64_t total_bytes) {
  auto record = std::find_if(history.records.begin(), history.records.end(),
                             [&](const DailyRecord& r) { return r.date == today; });
  if (record == history.records.end()) {
    history.records.push_back(DailyRecord{today, {}});
    record = std::prev(history.records.end());
  }
  auto snapshot = std::find_if(record->drives.begin(), record->drives.end(),
                               [&](const DriveSnapshot& s) { return s.letter == drive; });
  if (snapshot == record->drives.end()) {
    record->drives.push_back(DriveSnapshot{drive, used_bytes, total_bytes});
  } else {
    snapshot->usedBytes = used_bytes;
    snapshot->totalBytes = total_bytes;
  }
}

void drop_records_before(History& history, const std::string& cutoff) {
  std::erase_if(history.records, [&](const DailyRecord& r) { return r.date.substr(0, 10) < cutoff; });
}

void set_usage_recording(bool enabled) { usage_recording.store(enabled); }

void record_scan_usage(const std::string& drive, std::uint64_t used_bytes, std::uint64_t total_bytes,
                       SystemTime now) {
  if (!usage_recording.load()) return;
  auto path = history_path();
  if (!path) return;
  // Held from the read to the rename: a scan in another process that wrote in
  // between would otherwise have its snapshot overwritten by ours.
  auto lock = lock_beside(*path);
  if (!lock) {
    log::warn(log::kHistory, "history write failed ({}): {}", utf8_from_path(*path), lock.error());
    return;
  }
  auto loaded = load_history_file(*path);
  if (loaded.damaged) {
    auto preserved = path->parent_path() / ("corrupt-history-" + file_time_stamp(now) + ".json");
    std::error_code ec;
    std::filesystem::rename(*path, preserved, ec);
    if (ec) {
      log::warn(log::kHistory, "history file damaged and could not be set aside ({}): {}", utf8_from_path(*path),
                ec.message());
      return;
    }
    log::warn(log::kHistory, "damaged history preserved as {}", utf8_from_path(preserved));
  }

  apply_scan_usage(loaded.history, local_date(now), drive, used_bytes, total_bytes);
  if (auto cutoff = utc_date_days_before(now, kHistoryRetentionDays); !cutoff.empty())
    drop_records_before(loaded.history, cutoff);

  if (auto written = write_private_file(*path, dump_pretty(to_json(loaded.history))); !written)
    log::warn(log::kHistory, "history write failed ({}): {}", utf8_from_path(*path), written.error());
}

std::vector<DailyRecord> recent_history(std::optional<std::uint32_t> days) {
  const std::size_t window = std::clamp<std::uint32_t>(days.value_or(30), 1, kHistoryRetentionDays);
  auto records = load_history().records;
  std::erase_if(records, [](const DailyRecord& r) { return r.drives.empty(); });
  if (records.size() > window) records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(window));
  return records;
}

}  // namespace tallowmere
