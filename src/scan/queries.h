#pragma once
// Questions about a finished scan, answered in the page's JSON forms.

#include <cstdint>
#include <string>
#include <vector>

#include "scan/tree.h"
#include "util/json.h"

namespace tallowmere {

struct TopDir {
  std::string path;
  std::uint64_t size = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("path", s.path);
    v("size", s.size);
  }
};

// The figures of a scan that the summary and the "scan:done" event both begin with.
struct ScanTotals {
  std::string drive;
  std::string mode;
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
  std::uint64_t usedBytes = 0;
  std::uint64_t fileCount = 0;
  std::uint64_t dirCount = 0;
  std::uint64_t scanBytes = 0;
  std::uint64_t scanApparentBytes = 0;
  std::uint64_t unreadableCount = 0;
  std::vector<std::string> unreadable;

  static ScanTotals of(const ScanResult& result) {
    return {result.drive,      result.mode,       result.total_bytes,         result.free_bytes,
            result.used_bytes, result.file_count, result.dir_count,           result.scan_bytes,
            result.scan_apparent_bytes,           result.unreadable_count,    result.unreadable};
  }

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("drive", s.drive);
    v("mode", s.mode);
    v("totalBytes", s.totalBytes);
    v("freeBytes", s.freeBytes);
    v("usedBytes", s.usedBytes);
    v("fileCount", s.fileCount);
    v("dirCount", s.dirCount);
    v("scanBytes", s.scanBytes);
    v("scanApparentBytes", s.scanApparentBytes);
    v("unreadableCount", s.unreadableCount);
    v("unreadable", s.unreadable);
  }
};

// The totals, then "topFiles" (largest on the disk first) and "topFilesApparent" (longest first).
Json scan_summary_json(const ScanResult& result);
// Every folder node in node order.
Json scan_tree_json(const ScanResult& result);
// The folder's children, largest on the disk first, listing order among equal
// sizes; each with both sizes, a later name of a hard-linked file with 0 for both
// and "isLink". Files carry the id −(entry index + 1). Empty for an unknown folder.
Json scan_children_json(const ScanResult& result, std::uint32_t dir_id);

// The first 50 direct subfolders of the root in node order, largest in `measure` first.
std::vector<TopDir> select_top_dirs(const ScanResult& result, SizeMeasure measure = SizeMeasure::disk);

}  // namespace tallowmere
