#pragma once
// The families one scrape answers with: the drive list as the page sees it,
// the observed scan, clean and duplicate figures, the alert rules' states and
// the build.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/metrics/exposition.h"
#include "app/metrics/figures.h"
#include "config/app_config.h"
#include "scan/drives.h"

namespace tallowmere {
class ArmedTable;
}

namespace tallowmere::metrics {

// A volume's used bytes as reported. The one place the figure is derived: the
// volume's own used figure (df's on Linux), else size minus available.
std::uint64_t volume_used_bytes(const DriveInfo& drive);

struct ScrapeInputs {
  std::vector<DriveInfo> drives;
  std::vector<RootFigures> roots;
  std::map<std::string, std::uint64_t> clean_rule_bytes;
  std::optional<std::uint64_t> duplicate_reclaimable_bytes;
  std::uint64_t scans_completed = 0;
  std::vector<AlertRule> alert_rules;
};

std::vector<MetricFamily> metric_families(const ScrapeInputs& inputs, const ArmedTable& armed);

}  // namespace tallowmere::metrics
