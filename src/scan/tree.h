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

#include "platform/platform.h"
#include "scan/entry.h"

namespace tallowmere {

struct ScanNode {
  std::string name;
  std::string path;
  std::uint64_t size = 0;  // bytes allocated on the disk
  std::uint64_t apparentSize = 0;  // length
  std::uint64_t fileCount = 0;
  std::uint64_t dirCount = 0;
  std::uint32_t id = 0;
  std::uint32_t parent = 0;
};

struct TopFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;  // bytes allocated on the disk
  std::uint64_t apparentSize = 0;  // length

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("path", s.path);
    v("name", s.name);
    v("size", s.size);
    v("apparentSize", s.apparentSize);
  }
};

// The two measures of a size: what a file takes on the disk (as du), or its
// length (as du -b). Both count a file with several names once.
enum class SizeMeasure { disk, apparent };

inline constexpr std::size_t kTopFileCount = 100;
inline constexpr std::size_t kTopFilePathNames = 513;

class ScanResult {
 public:
  std::string drive;
  std::string mode;
  std::vector<ScanNode> nodes;
  std::vector<std::uint32_t> node_entry;  // node id → entry index
  EntryList entries;                      // folder sizes rolled up
  std::vector<TopFile> top_files;           // largest on the disk first
  std::vector<TopFile> top_files_apparent;  // longest first
  // The volume's figures.
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
  std::uint64_t used_bytes = 0;
  // The scanned folder's own: what it takes on the disk, and its length.
  std::uint64_t scan_bytes = 0;
  std::uint64_t scan_apparent_bytes = 0;
  std::uint64_t file_count = 0;
  std::uint64_t dir_count = 0;
  // What the reader could not read: all counted, the first few named.
  std::uint64_t unreadable_count = 0;
  std::vector<std::string> unreadable;

  const std::vector<TopFile>& top_files_by(SizeMeasure measure) const {
    return measure == SizeMeasure::disk ? top_files : top_files_apparent;
  }
  // The entry's rolled-up size in `measure`.
  std::uint64_t entry_size(std::uint32_t entry_index, SizeMeasure measure) const {
    return measure == SizeMeasure::disk ? entries.disk(entry_index) : entries[entry_index].size;
  }
  // The later names of the hard-linked file whose first name is `entry_index`, in entry-list order.
  std::vector<std::uint32_t> later_names(std::uint32_t entry_index) const;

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

ScanResult build_scan_tree(EntryList entries, std::string drive, std::string mode, const platform::VolumeSpace& space);

}  // namespace tallowmere
