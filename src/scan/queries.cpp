#include "scan/queries.h"

#include <algorithm>

#include "util/path.h"

namespace tallowmere {
namespace {

struct NodeItem {
  std::uint32_t id = 0;
  std::uint32_t parent = 0;
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t apparentSize = 0;
  bool isDir = true;
  std::uint64_t fileCount = 0;
  std::uint64_t dirCount = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("id", s.id);
    v("parent", s.parent);
    v("name", s.name);
    v("path", s.path);
    v("size", s.size);
    v("apparentSize", s.apparentSize);
    v("isDir", s.isDir);
    v("fileCount", s.fileCount);
    v("dirCount", s.dirCount);
  }
};

// Files carry the id −(entry index + 1), so only folders have ids the page drills into.
struct ChildItem {
  std::int64_t id = 0;
  std::uint32_t parent = 0;
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t apparentSize = 0;
  bool isDir = false;
  bool isLink = false;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("id", s.id);
    v("parent", s.parent);
    v("name", s.name);
    v("path", s.path);
    v("size", s.size);
    v("apparentSize", s.apparentSize);
    v("isDir", s.isDir);
    v("isLink", s.isLink);
  }
};

struct Summary : ScanTotals {
  std::vector<TopFile> topFiles;
  std::vector<TopFile> topFilesApparent;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    ScanTotals::visit(s, v);
    v("topFiles", s.topFiles);
    v("topFilesApparent", s.topFilesApparent);
  }
};

}  // namespace

Json scan_summary_json(const ScanResult& result) {
  return to_json(Summary{ScanTotals::of(result), result.top_files, result.top_files_apparent});
}

Json scan_tree_json(const ScanResult& result) {
  Json tree = Json::array();
  for (const auto& node : result.nodes)
    tree.push_back(to_json(NodeItem{node.id, node.parent, node.name, node.path, node.size, node.apparentSize, true,
                                    node.fileCount, node.dirCount}));
  return tree;
}

Json scan_children_json(const ScanResult& result, std::uint32_t dir_id) {
  if (dir_id >= result.nodes.size()) return Json::array();
  const ScanNode& folder = result.nodes[dir_id];
  const ScanEntry& entry = result.entries[result.node_entry[dir_id]];

  std::vector<ChildItem> children;
  for (std::uint32_t index : result.children(entry.id)) {
    const ScanEntry& child = result.entries[index];
    const std::string name(result.entries.name(child));
    if (child.is_dir()) {
      auto node = result.entry_node(child.id);
      if (!node) continue;
      const ScanNode& child_node = result.nodes[*node];
      children.push_back({child_node.id, dir_id, name, child_node.path, child_node.size, child_node.apparentSize, true});
    } else {
      const bool link = child.is_link();
      children.push_back({-static_cast<std::int64_t>(index) - 1, dir_id, name, join_path(folder.path, name),
                          link ? 0 : result.entries.disk(index), link ? 0 : child.size, false, link});
    }
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const ChildItem& a, const ChildItem& b) { return a.size > b.size; });
  return to_json(children);
}

std::vector<TopDir> select_top_dirs(const ScanResult& result, SizeMeasure measure) {
  constexpr std::size_t kTopDirs = 50;
  std::vector<TopDir> dirs;
  for (const auto& node : result.nodes) {
    if (node.parent != 0 || node.id == 0) continue;
    dirs.push_back({node.path, measure == SizeMeasure::disk ? node.size : node.apparentSize});
    if (dirs.size() == kTopDirs) break;
  }
  std::stable_sort(dirs.begin(), dirs.end(), [](const TopDir& a, const TopDir& b) { return a.size > b.size; });
  return dirs;
}

}  // namespace tallowmere
