#pragma once
// The usage report: a summary of the last scan, built afresh for every use,
// in the three forms it leaves the program in.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "scan/queries.h"
#include "scan/tree.h"
#include "util/json.h"
#include "util/time.h"

namespace tallowmere {

class ScanResultSlot;

// A largest file as the report gives it: its disk usage as its size.
struct ReportFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("path", s.path);
    v("name", s.name);
    v("size", s.size);
  }
};

struct UsageReport {
  std::string app = "Tallowmere";
  std::string generatedAt;
  std::string drive;
  std::string mode;
  std::uint64_t totalBytes = 0;
  std::uint64_t usedBytes = 0;
  std::uint64_t freeBytes = 0;
  Json usedPercent = 0.0;  // a double; the record writer has no floating-point form of its own
  std::uint64_t fileCount = 0;
  std::uint64_t dirCount = 0;
  std::vector<ReportFile> topFiles;
  std::vector<TopDir> topDirs;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("app", s.app);
    v("generatedAt", s.generatedAt);
    v("drive", s.drive);
    v("mode", s.mode);
    v("totalBytes", s.totalBytes);
    v("usedBytes", s.usedBytes);
    v("freeBytes", s.freeBytes);
    v("usedPercent", s.usedPercent);
    v("fileCount", s.fileCount);
    v("dirCount", s.dirCount);
    v("topFiles", s.topFiles);
    v("topDirs", s.topDirs);
  }
};

// Used share of `whole_bytes` in percent with one decimal, halves rounded away from zero; 0 for an empty drive.
double report_used_percent(std::uint64_t used_bytes, std::uint64_t whole_bytes);

UsageReport build_usage_report(const ScanResult& result, SystemTime now);
// From the newest scan; "请先扫描一个盘" before the first one.
std::expected<UsageReport, std::string> build_usage_report(const ScanResultSlot& slot, SystemTime now);

// The saved file: pretty, keys in declaration order.
std::string report_file_text(const UsageReport& report);
// The reply and the posted body: every object's keys in ascending byte order.
Json report_sorted_json(const UsageReport& report);

}  // namespace tallowmere
