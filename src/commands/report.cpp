#include "commands/report.h"

#include <cmath>
#include <ratio>

#include "commands/slots.h"
#include "scan/queries.h"

namespace tallowmere {

double report_used_percent(std::uint64_t used_bytes, std::uint64_t whole_bytes) {
  if (whole_bytes == 0) return 0.0;
  const double per_mille = static_cast<double>(used_bytes) / static_cast<double>(whole_bytes) * 1000.0;
  return std::round(per_mille) / 10.0;
}

UsageReport build_usage_report(const ScanResult& result, SystemTime now) {
  // The report's time stamps carry at most seven fraction digits, the clock's 100 ns ticks elsewhere.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  UsageReport report;
  report.generatedAt = rfc3339_utc(std::chrono::floor<Ticks>(now));
  report.drive = result.drive;
  report.mode = result.mode;
  report.totalBytes = result.total_bytes;
  report.usedBytes = result.used_bytes;
  report.freeBytes = result.free_bytes;
  // Of what is in use or available, as df counts it (on Linux root's reserve is neither).
  report.usedPercent = report_used_percent(result.used_bytes, result.used_bytes + result.free_bytes);
  report.fileCount = result.file_count;
  report.dirCount = result.dir_count;
  for (const TopFile& file : result.top_files) report.topFiles.push_back({file.path, file.name, file.size});
  report.topDirs = select_top_dirs(result);
  return report;
}

std::expected<UsageReport, std::string> build_usage_report(const ScanResultSlot& slot, SystemTime now) {
  // A shared reference: a scan finishing meanwhile does not disturb this report.
  const std::shared_ptr<const ScanResult> result = slot.get();
  if (!result) return std::unexpected(std::string("请先扫描一个盘"));
  return build_usage_report(*result, now);
}

std::string report_file_text(const UsageReport& report) { return dump_pretty(to_json(report)); }

Json report_sorted_json(const UsageReport& report) {
  // nlohmann::json keeps its objects in a sorted map; copying back keeps that order.
  return Json(nlohmann::json(to_json(report)));
}

}  // namespace tallowmere
