#pragma once
// The flat entry list both readers of a drive produce: one 32-byte record per
// file or folder plus its allocated bytes beside it, names in a shared arena,
// storage in fixed-size chunks so the list never copies itself while it grows.
// Each chunk is one 2 MiB block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/large_array.h"

namespace tallowmere {

inline constexpr std::uint64_t kRootId = 5;

struct ScanEntry {
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t size = 0;  // length in bytes; a folder's is its rolled-up length once the tree is built
  // name offset in the arena (46 bits) | is_link (1 bit) | is_dir (1 bit) | name length (16 bits)
  std::uint64_t packed = 0;

  bool is_dir() const { return (packed >> 16) & 1; }
  // A further name of a file met before under another name: it counts nothing.
  bool is_link() const { return (packed >> 17) & 1; }
  std::uint64_t name_offset() const { return packed >> 18; }
  std::uint16_t name_length() const { return static_cast<std::uint16_t>(packed); }
};
static_assert(sizeof(ScanEntry) == 32);

// A later name of a hard-linked file and the first name it was met under, by id.
struct LinkedName {
  std::uint64_t id = 0;
  std::uint64_t first = 0;
};

// One folder's worth of entries, gathered without locks and appended in one piece.
struct EntryBatch {
  struct Item {
    std::uint64_t id;
    std::uint64_t parent;
    std::uint64_t size;
    std::uint64_t disk;
    std::uint32_t name_offset;  // into names
    std::uint16_t name_length;
    bool is_dir;
    bool is_link;
  };
  std::vector<Item> items;
  std::string names;
  std::vector<LinkedName> links;

  void add(std::uint64_t id, std::uint64_t parent, std::uint64_t size, std::uint64_t disk, bool is_dir,
           std::string_view name, bool is_link = false);
  // Allocated as long as it is: for synthetic drives.
  void add(std::uint64_t id, std::uint64_t parent, std::uint64_t size, bool is_dir, std::string_view name) {
    add(id, parent, size, size, is_dir, name);
  }
  void clear() {
    items.clear();
    names.clear();
    links.clear();
  }
};

class EntryList {
 public:
  static constexpr std::size_t kEntryChunk = std::size_t{1} << 16;   // entries per chunk (2 MiB)
  static constexpr std::size_t kNameChunk = std::size_t{2} << 20;    // arena bytes per chunk
  static constexpr std::size_t kDiskChunk = std::size_t{1} << 18;    // allocated sizes per chunk (2 MiB)
  static constexpr std::size_t kMaxNameLength = 0xFFFF;
  static_assert(kEntryChunk * sizeof(ScanEntry) == platform::kLargeBlock && kNameChunk == platform::kLargeBlock &&
                kDiskChunk * sizeof(std::uint64_t) == platform::kLargeBlock);

  EntryList() = default;
  // A moved-from list is empty and usable again, not a count without storage.
  EntryList(EntryList&& other) noexcept
      : links(std::move(other.links)),
        chunks_(std::move(other.chunks_)),
        disk_chunks_(std::move(other.disk_chunks_)),
        name_chunks_(std::move(other.name_chunks_)),
        size_(std::exchange(other.size_, 0)),
        name_used_(std::exchange(other.name_used_, kNameChunk)) {}
  EntryList& operator=(EntryList&& other) noexcept {
    if (this != &other) {
      links = std::move(other.links);
      chunks_ = std::move(other.chunks_);
      disk_chunks_ = std::move(other.disk_chunks_);
      name_chunks_ = std::move(other.name_chunks_);
      size_ = std::exchange(other.size_, 0);
      name_used_ = std::exchange(other.name_used_, kNameChunk);
    }
    return *this;
  }

  // Later names of hard-linked files, each with the first name of its file.
  std::vector<LinkedName> links;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  ScanEntry& operator[](std::size_t index) { return chunks_[index / kEntryChunk][index % kEntryChunk]; }
  const ScanEntry& operator[](std::size_t index) const { return chunks_[index / kEntryChunk][index % kEntryChunk]; }

  std::string_view name(const ScanEntry& entry) const {
    // An empty name may have no chunk behind it (stored before the first one or at a chunk's end).
    if (entry.name_length() == 0) return {};
    const auto offset = entry.name_offset();
    return {name_chunks_[offset / kNameChunk].get() + offset % kNameChunk, entry.name_length()};
  }
  std::string_view name(std::size_t index) const { return name((*this)[index]); }

  // Bytes allocated on the disk; a folder's is its rolled-up usage once the tree is built.
  std::uint64_t& disk(std::size_t index) { return disk_chunks_[index / kDiskChunk][index % kDiskChunk]; }
  std::uint64_t disk(std::size_t index) const { return disk_chunks_[index / kDiskChunk][index % kDiskChunk]; }

  // Names longer than kMaxNameLength bytes are cut (no file system allows them).
  void add(std::uint64_t id, std::uint64_t parent, std::uint64_t size, std::uint64_t disk, bool is_dir,
           std::string_view name, bool is_link = false);
  // Allocated as long as it is: for synthetic drives.
  void add(std::uint64_t id, std::uint64_t parent, std::uint64_t size, bool is_dir, std::string_view name) {
    add(id, parent, size, size, is_dir, name);
  }
  void append(const EntryBatch& batch);

  // Bytes held, for memory accounting in benchmarks.
  std::size_t allocated_bytes() const;

 private:
  std::uint64_t store_name(std::string_view name);

  std::vector<LargeArray<ScanEntry>> chunks_;
  std::vector<LargeArray<std::uint64_t>> disk_chunks_;
  std::vector<LargeArray<char>> name_chunks_;
  std::size_t size_ = 0;
  std::size_t name_used_ = kNameChunk;  // bytes used in the last name chunk; full until one exists
};

}  // namespace tallowmere
