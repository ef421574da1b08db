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

// {"drive","mode","totalBytes","freeBytes","usedBytes","fileCount","dirCount","topFiles"}
Json scan_summary_json(const ScanResult& result);
// Every folder node in node order.
Json scan_tree_json(const ScanResult& result);
// The folder's children, largest first, listing order among equal sizes;
// files carry the id −(entry index + 1). Empty for an unknown folder.
Json scan_children_json(const ScanResult& result, std::uint32_t dir_id);

// The first 50 direct subfolders of the root in node order, largest first.
std::vector<TopDir> select_top_dirs(const ScanResult& result);

}  // namespace tallowmere
