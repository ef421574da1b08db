#include "scan/queries.h"

#include <algorithm>

namespace tallowmere {
namespace {

Json node_json(const ScanNode& node) {
  Json item = Json::object();
  item["id"] = node.id;
  item["parent"] = node.parent;
  item["name"] = node.name;
  item["path"] = node.path;
  item["size"] = node.size;
  item["isDir"] = true;
  item["fileCount"] = node.fileCount;
  item["dirCount"] = node.dirCount;
  return item;
}

Json child_json(std::int64_t id, std::uint32_t parent, std::string_view name, const std::string& path,
                std::uint64_t size, bool is_dir) {
  Json item = Json::object();
  item["id"] = id;
  item["parent"] = parent;
  item["name"] = std::string(name);
  item["path"] = path;
  item["size"] = size;
  item["isDir"] = is_dir;
  return item;
}

}  // namespace

Json scan_summary_json(const ScanResult& result) {
  Json summary = Json::object();
  summary["drive"] = result.drive;
  summary["mode"] = result.mode;
  summary["totalBytes"] = result.total_bytes;
  summary["freeBytes"] = result.free_bytes;
  summary["usedBytes"] = result.used_bytes;
  summary["fileCount"] = result.file_count;
  summary["dirCount"] = result.dir_count;
  summary["topFiles"] = to_json(result.top_files);
  return summary;
}

Json scan_tree_json(const ScanResult& result) {
  Json tree = Json::array();
  for (const auto& node : result.nodes) tree.push_back(node_json(node));
  return tree;
}

Json scan_children_json(const ScanResult& result, std::uint32_t dir_id) {
  if (dir_id >= result.nodes.size()) return Json::array();
  const ScanNode& folder = result.nodes[dir_id];
  const ScanEntry& entry = result.entries[result.node_entry[dir_id]];

  struct Child {
    std::uint64_t size;
    Json item;
  };
  std::vector<Child> children;
  for (std::uint32_t index : result.children(entry.id)) {
    const ScanEntry& child = result.entries[index];
    if (child.is_dir()) {
      auto node = result.entry_node(child.id);
      if (!node) continue;
      const ScanNode& child_node = result.nodes[*node];
      children.push_back({child_node.size, child_json(child_node.id, dir_id, result.entries.name(child),
                                                      child_node.path, child_node.size, true)});
    } else {
      const auto name = result.entries.name(child);
      children.push_back({child.size, child_json(-static_cast<std::int64_t>(index) - 1, dir_id, name,
                                                 join_path(folder.path, name), child.size, false)});
    }
  }
  std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.size > b.size; });
  Json items = Json::array();
  for (auto& child : children) items.push_back(std::move(child.item));
  return items;
}

std::vector<TopDir> select_top_dirs(const ScanResult& result) {
  constexpr std::size_t kTopDirs = 50;
  std::vector<TopDir> dirs;
  for (const auto& node : result.nodes) {
    if (node.parent != 0 || node.id == 0) continue;
    dirs.push_back({node.path, node.size});
    if (dirs.size() == kTopDirs) break;
  }
  std::stable_sort(dirs.begin(), dirs.end(), [](const TopDir& a, const TopDir& b) { return a.size > b.size; });
  return dirs;
}

}  // namespace tallowmere
