#include "app/metrics/collect.h"

#include "alert/armed_table.h"
#include "platform/platform.h"

namespace tallowmere::metrics {
namespace {

MetricFamily gauge(std::string name, std::string help) { return {std::move(name), std::move(help), MetricType::gauge, {}}; }

void add_volume_families(const std::vector<DriveInfo>& drives, std::vector<MetricFamily>& out) {
  auto size = gauge("tallowmere_volume_size_bytes", "Size of the volume holding the drive, in bytes.");
  auto used = gauge("tallowmere_volume_used_bytes", "Bytes used on the volume holding the drive.");
  auto available =
      gauge("tallowmere_volume_available_bytes", "Bytes available to unprivileged users on the volume holding the drive.");
  for (const auto& drive : drives) {
    if (drive.total_bytes == 0) continue;  // not measurable (a device, or a failed query)
    const std::vector<Label> labels{{"mountpoint", drive.letter}};
    size.samples.push_back({labels, drive.total_bytes});
    used.samples.push_back({labels, volume_used_bytes(drive)});
    available.samples.push_back({labels, drive.free_bytes});
  }
  out.push_back(std::move(size));
  out.push_back(std::move(used));
  out.push_back(std::move(available));
}

void add_root_families(const std::vector<RootFigures>& roots, std::vector<MetricFamily>& out) {
  auto disk = gauge("tallowmere_root_disk_bytes", "Disk usage of the scanned root at its last scan, in bytes.");
  auto apparent =
      gauge("tallowmere_root_apparent_bytes", "Apparent size (sum of file lengths) of the scanned root at its last scan.");
  auto files = gauge("tallowmere_root_files", "Files under the scanned root at its last scan.");
  auto folders = gauge("tallowmere_root_folders", "Folders under the scanned root at its last scan.");
  auto unreadable = gauge("tallowmere_root_unreadable", "Items the last scan of the root could not read.");
  auto duration = gauge("tallowmere_root_scan_duration_seconds", "How long the last scan of the root took.");
  auto end = gauge("tallowmere_root_scan_end_time_seconds", "When the last scan of the root ended, as Unix time.");
  auto largest = gauge("tallowmere_folder_disk_bytes",
                       "Disk usage of the largest top-level folders of each scanned root at its last scan.");
  for (const auto& root : roots) {
    const std::vector<Label> labels{{"root", root.root}};
    disk.samples.push_back({labels, root.disk_bytes});
    apparent.samples.push_back({labels, root.apparent_bytes});
    files.samples.push_back({labels, root.files});
    folders.samples.push_back({labels, root.folders});
    if (root.unreadable) unreadable.samples.push_back({labels, *root.unreadable});
    duration.samples.push_back({labels, root.duration_seconds});
    end.samples.push_back({labels, root.end_time_seconds});
    for (const auto& folder : root.largest_folders)
      largest.samples.push_back({{{"root", root.root}, {"folder", folder.path}}, folder.bytes});
  }
  for (auto* family : {&disk, &apparent, &files, &folders, &unreadable, &duration, &end, &largest})
    out.push_back(std::move(*family));
}

void add_alert_families(const std::vector<AlertRule>& rules, const ArmedTable& armed, std::vector<MetricFamily>& out) {
  auto firing = gauge("tallowmere_alert_rule_firing",
                      "1 while the alert rule has fired and its drive has not dropped back below it, else 0.");
  auto threshold = gauge("tallowmere_alert_rule_threshold_ratio", "The alert rule's threshold as a share of the volume.");
  for (const auto& rule : rules) {
    if (!rule.enabled) continue;
    const std::vector<Label> labels{{"rule", rule.id}, {"mountpoint", rule.driveLetter}};
    // A rule never evaluated yet is armed.
    const bool fired = !armed.find(rule.id).value_or(true);
    firing.samples.push_back({labels, std::uint64_t{fired ? 1u : 0u}});
    threshold.samples.push_back({labels, static_cast<double>(rule.thresholdPercent) / 100.0});
  }
  out.push_back(std::move(firing));
  out.push_back(std::move(threshold));
}

}  // namespace

std::uint64_t volume_used_bytes(const DriveInfo& drive) {
  // The volume's own figure where the system keeps one apart (df's "Used" on
  // Linux: reserved blocks are neither used nor available to users).
  if (const auto space = platform::volume_space(drive.letter)) return platform::volume_used_bytes(*space);
  return drive.total_bytes > drive.free_bytes ? drive.total_bytes - drive.free_bytes : 0;
}

std::vector<MetricFamily> metric_families(const ScrapeInputs& inputs, const ArmedTable& armed) {
  std::vector<MetricFamily> out;
  out.push_back({"tallowmere_build_info", "The program's version.", MetricType::info,
                 {{{{"version", TALLOWMERE_VERSION}}, std::uint64_t{1}}}});
  add_volume_families(inputs.drives, out);
  add_root_families(inputs.roots, out);

  auto clean = gauge("tallowmere_clean_rule_bytes", "What each cleaning rule would move to the trash, at the last clean scan.");
  for (const auto& [rule, bytes] : inputs.clean_rule_bytes) clean.samples.push_back({{{"rule", rule}}, bytes});
  out.push_back(std::move(clean));

  auto duplicates = gauge("tallowmere_duplicates_reclaimable_bytes",
                          "Bytes held by extra copies of files, at the last duplicate search.");
  if (inputs.duplicate_reclaimable_bytes) duplicates.samples.push_back({{}, *inputs.duplicate_reclaimable_bytes});
  out.push_back(std::move(duplicates));

  add_alert_families(inputs.alert_rules, armed, out);
  out.push_back({"tallowmere_scans_total", "Scans completed since the program started.", MetricType::counter,
                 {{{}, inputs.scans_completed}}});
  return out;
}

}  // namespace tallowmere::metrics
