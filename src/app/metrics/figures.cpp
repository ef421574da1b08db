/*
 * Condenses a finished scan into a RootFigures and keeps the latest figures the metrics report,
 * fed by the program's events. observe_events subscribes a handler: a scan's end reads the shared
 * scan result slot and builds figures with root_figures_of, and clean-scan and duplicate events
 * pass their payloads to ObservedFigures. Each recorder and reader of ObservedFigures takes its
 * one mutex, so recording and scraping may happen on different threads. Readers hand back copies,
 * never references into the store.
 */
#include "app/metrics/figures.h"

#include <algorithm>
#include <chrono>

#include "commands/app_context.h"
#include "scan/tree.h"

namespace tallowmere::metrics {

RootFigures root_figures_of(const ScanResult& result, std::size_t top_folders, double duration_seconds,
                            double end_time_seconds) {
  RootFigures figures;
  figures.root = result.drive;
  // The one place the scan's figures are read: the root's own totals in both
  // measures (as du and du -b), and what it could not read.
  figures.disk_bytes = result.scan_bytes;
  figures.apparent_bytes = result.scan_apparent_bytes;
  figures.unreadable = result.unreadable_count;
  figures.files = result.file_count;
  figures.folders = result.dir_count;
  figures.duration_seconds = duration_seconds;
  figures.end_time_seconds = end_time_seconds;

  // Nodes are numbered breadth first: the root's folders come right after it.
  for (std::size_t i = 1; i < result.nodes.size() && result.nodes[i].parent == 0; ++i)
    figures.largest_folders.push_back({result.nodes[i].path, result.nodes[i].size});  // disk usage
  // stable_sort keeps folders of equal size in scan order; the resize then keeps the first
  // top_folders, and a top_folders of 0 leaves the list empty.
  std::stable_sort(figures.largest_folders.begin(), figures.largest_folders.end(),
                   [](const FolderFigure& a, const FolderFigure& b) { return a.bytes > b.bytes; });
  if (figures.largest_folders.size() > top_folders) figures.largest_folders.resize(top_folders);
  return figures;
}

void ObservedFigures::record_scan(RootFigures figures) {
  std::lock_guard lock(mutex_);
  ++scans_;
  // The root is copied first because figures is moved into the map on the next line.
  const std::string root = figures.root;
  roots_.insert_or_assign(root, std::move(figures));
  // Beyond kMaxRoots, a linear search finds the entry with the smallest end time and erases it, so
  // the map holds at most kMaxRoots + 0 entries after each call.
  if (roots_.size() <= kMaxRoots) return;
  auto oldest = roots_.begin();
  for (auto it = roots_.begin(); it != roots_.end(); ++it)
    if (it->second.end_time_seconds < oldest->second.end_time_seconds) oldest = it;
  roots_.erase(oldest);
}

void ObservedFigures::record_clean_scan(const Json& payload) {
  if (!payload.is_object()) return;
  // Sizes are summed per ruleId; items that are not objects or have no ruleId are skipped, and a
  // missing size counts as 0. The whole map is replaced, so a rule absent from this scan drops
  // out.
  std::map<std::string, std::uint64_t> bytes;
  const auto& items = payload.value("items", Json::array());
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    const auto rule = item.value("ruleId", std::string());
    const auto size = item.value("size", std::uint64_t{0});
    if (!rule.empty()) bytes[rule] += size;
  }
  std::lock_guard lock(mutex_);
  clean_rule_bytes_ = std::move(bytes);
}

void ObservedFigures::record_duplicates(const Json& payload) {
  if (!payload.is_object()) return;
  // A missing reclaimableBytes records 0; once set, the optional never returns to empty.
  const auto bytes = payload.value("reclaimableBytes", std::uint64_t{0});
  std::lock_guard lock(mutex_);
  reclaimable_ = bytes;
}

std::vector<RootFigures> ObservedFigures::roots() const {
  std::lock_guard lock(mutex_);
  std::vector<RootFigures> out;
  for (const auto& [root, figures] : roots_) out.push_back(figures);
  return out;
}

std::map<std::string, std::uint64_t> ObservedFigures::clean_rule_bytes() const {
  std::lock_guard lock(mutex_);
  return clean_rule_bytes_;
}

std::optional<std::uint64_t> ObservedFigures::duplicate_reclaimable_bytes() const {
  std::lock_guard lock(mutex_);
  return reclaimable_;
}

std::uint64_t ObservedFigures::scans_completed() const {
  std::lock_guard lock(mutex_);
  return scans_;
}

void observe_events(AppContext& app, ObservedFigures& figures) {
  app.events.subscribe([&app, &figures](std::string_view name, const Json& payload) {
    if (!payload.is_object()) return;
    // Only these three event names are used; any other event, or one whose payload is not an
    // object, is ignored.
    if (name == "scan:done") {
      // The slot holds this scan's result: it is set before the event goes out.
      const auto result = app.scan_result.get();
      if (!result) return;
      const auto elapsed_ms = payload.value("elapsedMs", std::uint64_t{0});
      // The end time is the moment this handler runs, in Unix seconds as a double. topFolders is
      // read from the config at each scan's end, so a change applies from the next scan.
      const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      const auto top = app.state.copy_config().monitoring.topFolders;
      figures.record_scan(root_figures_of(*result, top, static_cast<double>(elapsed_ms) / 1000.0, now));
    } else if (name == "clean:scan-done") {
      figures.record_clean_scan(payload);
    } else if (name == "dedupe:done") {
      figures.record_duplicates(payload);
    }
  });
}

}  // namespace tallowmere::metrics
