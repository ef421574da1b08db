#pragma once
// The immutable result of one scan: rolled-up folder sizes, one node per
// folder numbered breadth first, counts and the 100 largest files, with the
// lookups the queries and the duplicate finder use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/entry.h"

namespace tallowmere {

struct ScanNode {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t fileCount = 0;
  std::uint64_t dirCount = 0;
  std::uint32_t id = 0;
  std::uint32_t parent = 0;
};

struct TopFile {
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

inline constexpr std::size_t kTopFileCount = 100;
inline constexpr std::size_t kTopFilePathNames = 513;

class ScanResult {
 public:
  std::string drive;
  std::string mode;
  std::vector<ScanNode> nodes;
  std::vector<std::uint32_t> node_entry;  // node id → entry index
  EntryList entries;                      // folder sizes rolled up
  std::vector<TopFile> top_files;
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t file_count = 0;
  std::uint64_t dir_count = 0;

  // entry id → entry index
  std::optional<std::uint32_t> entry_index(std::uint64_t id) const;
  // entry id → node id, for folders that became nodes
  std::optional<std::uint32_t> entry_node(std::uint64_t id) const;
  // entry indices whose parent is `id`, in entry-list order (the root never lists itself)
  std::span<const std::uint32_t> children(std::uint64_t id) const;
  // Full path of an entry the root reaches: the drive joined with the names below it.
  std::string entry_path(std::uint32_t entry_index) const;
  // Bytes held by the lookups and node_entry, for memory accounting in benchmarks.
  std::size_t index_bytes() const;

  // Implementation detail of the lookups, filled by build_scan_tree: direct-address
  // arrays by id while ids are dense, a hash table only for far-flung ids; children
  // as one offset array plus one flat array of entry indices.
  struct Index;
  std::shared_ptr<const Index> index;
};

ScanResult build_scan_tree(EntryList entries, std::string drive, std::string mode, std::uint64_t total_bytes,
                           std::uint64_t free_bytes);

}  // namespace tallowmere
