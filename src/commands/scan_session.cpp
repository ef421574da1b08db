/*
 * Runs one scan and publishes its outcome. run_scan chooses a reader: with use_mft on NTFS it
 * reads the file table, and when that fails for an ordinary path it falls back to a folder walk.
 * It then builds the result tree, logs the totals and records the usage. start_scan_worker claims
 * the session with try_begin and runs run_scan on a detached worker. On success it stores the
 * result in the slot and emits "scan:done"; on failure it emits "scan:error". Every path clears
 * the session, so the next scan can begin.
 */
#include "commands/scan_session.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "commands/app_context.h"
#include "commands/worker.h"
#include "history/history.h"
#include "log/log.h"
#include "platform/platform.h"
#include "scan/queries.h"
#include "util/path.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;

// The walk would report an empty success for a root that is not a folder.
std::expected<void, std::string> check_root(const std::string& root) {
  std::error_code ec;
  const auto status = std::filesystem::status(path_from_utf8(root), ec);
  // A missing or inaccessible path fails with the system's own error text.
  if (ec) return std::unexpected(ec.message());
  if (!std::filesystem::is_directory(status))
    return std::unexpected(std::make_error_code(std::errc::not_a_directory).message());
  return {};
}

}  // namespace

std::expected<ScanSuccess, std::string> run_scan(const std::string& drive, bool use_mft, const std::atomic<bool>& cancel,
                                                 const ProgressSink& progress, const WalkOptions& walk,
                                                 const mft::MftOptions& mft) {
  // Timing starts before the priority change and the NTFS check, so both count toward elapsed.
  const auto started = Clock::now();
  log::info(log::kCommands, "开始扫描 {} use_mft={}", drive, use_mft);
  // Before either reader starts its threads, which inherit the priority.
  if (walk.background)
    if (auto lowered = platform::enter_background_priority(); !lowered)
      log::warn(log::kCommands, "scan runs at normal priority: {}", lowered.error());

  // A device or image is its own root; its space would be the host file system's.
  const bool volume_file = platform::is_volume_file(drive);
  const std::string root = volume_file ? drive : scan_root_of(drive);
  // Space stays zeroed for a volume file. For a folder, a failed space query also leaves it zeroed
  // rather than failing the scan.
  const auto space = volume_file ? platform::VolumeSpace{} : platform::volume_space(root).value_or(platform::VolumeSpace{});

  std::optional<EntryList> entries;
  std::uint64_t unreadable_count = 0;
  std::vector<std::string> unreadable;
  // When MftOptions supplies is_ntfs, it decides instead of the platform check.
  const bool ntfs = use_mft && (mft.is_ntfs ? mft.is_ntfs(root) : platform::is_ntfs_volume(root));
  if (ntfs) {
    auto table = mft::read_mft(root, cancel, progress, mft);
    if (table) {
      entries = std::move(*table);
    } else if (table.error().cancelled) {
      return std::unexpected(std::string(kCancelledMessage));
    } else if (volume_file) {
      return std::unexpected(table.error().message);
    } else {
      // Any other table failure falls back to walking root, and mode then names the walk.
      log::warn(log::kScan, "MFT 直读失败，降级遍历扫描: {}", table.error().message);
    }
  }
  // The mode names the reader that produced the entries.
  const std::string mode = entries ? kMftMode : kWalkMode;
  if (!entries) {
    // This is reached whenever no table was read, including a volume file with use_mft off;
    // check_root refuses it unless status reports a folder.
    if (auto usable = check_root(root); !usable) return std::unexpected(usable.error());
    auto outcome = walk_volume(root, cancel, progress, walk);
    if (outcome.cancelled) return std::unexpected(std::string(kCancelledMessage));
    entries = std::move(outcome.entries);
    // Unreadable counts come only from the walk; after a table read they stay zero.
    unreadable_count = outcome.unreadable_count;
    unreadable = std::move(outcome.unreadable);
  }

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  ScanResult tree = build_scan_tree(std::move(*entries), drive, mode, space);
  tree.unreadable_count = unreadable_count;
  tree.unreadable = std::move(unreadable);
  // The result is made shared and const once, so the slot, the done payload and later queries all
  // see one unchanging result.
  auto result = std::make_shared<const ScanResult>(std::move(tree));
  if (unreadable_count > 0) log::warn(log::kScan, "扫描 {} 有 {} 处无法读取", drive, unreadable_count);
  log::info(log::kCommands, "扫描完成 {} files={} dirs={} 耗时 {:.2f}s mode={}", drive, result->file_count,
            result->dir_count, static_cast<double>(elapsed.count()) / 1000.0, mode);

  // Usage is recorded only for a finished scan; cancelled and failed scans return before this.
  record_scan_usage(drive, result->used_bytes, result->total_bytes);
  return ScanSuccess{std::move(result), static_cast<std::uint64_t>(elapsed.count())};
}

namespace {

// The "scan:done" payload: the result's totals plus elapsedMs and mftMode, where mftMode is true
// only when the result's mode names the table reader.
struct ScanDone : ScanTotals {
  std::uint64_t elapsedMs = 0;
  bool mftMode = false;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    ScanTotals::visit(s, v);
    v("elapsedMs", s.elapsedMs);
    v("mftMode", s.mftMode);
  }
};

}  // namespace

Json scan_done_payload(const ScanResult& result, std::uint64_t elapsed_ms) {
  return to_json(ScanDone{ScanTotals::of(result), elapsed_ms, result.mode == kMftMode});
}

std::expected<Json, std::string> start_scan_worker(AppContext& app, const std::string& drive, bool use_mft,
                                                   WalkOptions walk) {
  // try_begin gives an empty flag while another scan holds the session; otherwise the flag is the
  // cancel signal that run_scan polls.
  CancelFlag flag = app.scan_cancel.try_begin();
  if (!flag) return std::unexpected(std::string("已有扫描任务在运行"));

  // Every scan ends with "scan:done" or "scan:error", then empties the slot.
  auto fail = [&app, drive](const std::string& message) {
    log::info(log::kCommands, "扫描失败 {}: {}", drive, message);
    Json payload = Json::object();
    payload["message"] = message;
    app.events.emit("scan:error", payload);
    app.scan_cancel.clear();
  };
  // Only app is captured by reference; drive, the walk options and the flag are copies that stay
  // valid after this function returns.
  auto worker = [&app, drive, use_mft, flag, walk = std::move(walk), fail] {
    auto progress = [&app](const ScanProgress& p) { app.events.emit("scan:progress", to_json(p)); };
    auto outcome = run_scan(drive, use_mft, *flag, progress, walk);
    if (!outcome) return fail(outcome.error());
    // The slot is set before "scan:done" is emitted, so a page that queries on that event finds
    // the new result.
    app.scan_result.set(outcome->result);
    app.events.emit("scan:done", scan_done_payload(*outcome->result, outcome->elapsed_ms));
    app.scan_cancel.clear();
  };

  auto started = start_detached_worker(app.workers, "scan-worker", std::move(worker), std::move(fail));
  if (!started) app.scan_cancel.clear();  // no worker will ever empty it
  return started;
}

}  // namespace tallowmere
