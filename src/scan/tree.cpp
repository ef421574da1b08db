#include "scan/tree.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "util/large_array.h"
#include "util/path.h"

namespace tallowmere {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Ids up to this far beyond the entry count still get direct-address arrays;
// beyond it a corrupt id would cost a huge allocation, so ids are hashed instead.
std::size_t dense_id_limit(std::size_t count) { return 4 * count + 1024; }

}  // namespace

struct ScanResult::Index {
  // id → slot for far-flung ids: open addressing with linear probing, a slot
  // value of kNone marks a free cell.
  class IdTable {
   public:
    std::optional<std::uint32_t> find(std::uint64_t id) const {
      if (keys_.empty()) return std::nullopt;
      for (std::size_t cell = hash(id) & mask();; cell = (cell + 1) & mask()) {
        if (slots_[cell] == kNone) return std::nullopt;
        if (keys_[cell] == id) return slots_[cell];
      }
    }

    // The id's slot, numbering new ids in order of first sight.
    std::uint32_t insert(std::uint64_t id) {
      if ((count_ + 1) * 2 > keys_.size()) grow();
      std::size_t cell = hash(id) & mask();
      for (; slots_[cell] != kNone; cell = (cell + 1) & mask())
        if (keys_[cell] == id) return slots_[cell];
      keys_[cell] = id;
      slots_[cell] = static_cast<std::uint32_t>(count_);
      return static_cast<std::uint32_t>(count_++);
    }

    std::size_t size() const { return count_; }
    std::size_t bytes() const {
      return keys_.capacity() * sizeof(std::uint64_t) + slots_.capacity() * sizeof(std::uint32_t);
    }

   private:
    static std::size_t hash(std::uint64_t id) {
      // Record numbers and inode-like ids cluster; mix so they spread over the table.
      id ^= id >> 33;
      id *= 0xff51afd7ed558ccdULL;
      id ^= id >> 33;
      return static_cast<std::size_t>(id);
    }
    std::size_t mask() const { return keys_.size() - 1; }

    void grow() {
      LargeVector<std::uint64_t> old_keys = std::move(keys_);
      LargeVector<std::uint32_t> old_slots = std::move(slots_);
      const std::size_t capacity = std::max<std::size_t>(64, old_keys.size() * 2);
      keys_.assign(capacity, 0);
      slots_.assign(capacity, kNone);
      for (std::size_t i = 0; i < old_keys.size(); ++i) {
        if (old_slots[i] == kNone) continue;
        std::size_t cell = hash(old_keys[i]) & mask();
        while (slots_[cell] != kNone) cell = (cell + 1) & mask();
        keys_[cell] = old_keys[i];
        slots_[cell] = old_slots[i];
      }
    }

    LargeVector<std::uint64_t> keys_;
    LargeVector<std::uint32_t> slots_;
    std::size_t count_ = 0;
  };

  // Every lookup goes through a slot: the id itself while ids are dense,
  // otherwise the number the table gave the id.
  bool dense = true;
  IdTable table;
  LargeVector<std::uint32_t> slot_entry;   // slot → entry index (the later entry for a repeated id)
  LargeVector<std::uint32_t> slot_node;    // slot → node id
  LargeVector<std::uint32_t> child_begin;  // slot → first position in child_list; one extra at the end
  LargeVector<std::uint32_t> child_list;   // entry indices grouped by parent slot, entry-list order within
  // (first name, later name) of hard-linked files as entry indices, sorted.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> linked_names;

  std::optional<std::size_t> slot(std::uint64_t id) const {
    if (dense) return id < slot_entry.size() ? std::optional<std::size_t>(id) : std::nullopt;
    return table.find(id);
  }
  std::uint32_t entry_of(std::uint64_t id) const {
    const auto s = slot(id);
    return s ? slot_entry[*s] : kNone;
  }
  std::span<const std::uint32_t> children_of_slot(std::size_t s) const {
    return std::span<const std::uint32_t>(child_list).subspan(child_begin[s], child_begin[s + 1] - child_begin[s]);
  }
  std::span<const std::uint32_t> children_of(std::uint64_t id) const {
    const auto s = slot(id);
    return s ? children_of_slot(*s) : std::span<const std::uint32_t>();
  }

  std::size_t bytes() const {
    return table.bytes() +
           (slot_entry.capacity() + slot_node.capacity() + child_begin.capacity() + child_list.capacity()) *
               sizeof(std::uint32_t) +
           linked_names.capacity() * sizeof(linked_names[0]);
  }
};

namespace {

using Index = ScanResult::Index;

// `count` entries of `entries` (the rest are beyond what 32-bit indices reach).
void build_index(const EntryList& entries, std::uint32_t count, Index& index) {
  std::uint64_t max_id = 0;
  for (std::uint32_t i = 0; i < count; ++i) max_id = std::max({max_id, entries[i].id, entries[i].parent});
  index.dense = count == 0 || max_id <= dense_id_limit(count);

  std::size_t slots = 0;
  LargeVector<std::uint32_t> parent_slot;  // only while hashing: saves a second lookup per entry
  if (index.dense) {
    slots = count == 0 ? 0 : static_cast<std::size_t>(max_id) + 1;
    index.slot_entry.assign(slots, kNone);
    for (std::uint32_t i = 0; i < count; ++i) index.slot_entry[entries[i].id] = i;
  } else {
    parent_slot.resize(count);
    LargeVector<std::uint32_t> id_slot(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      id_slot[i] = index.table.insert(entries[i].id);
      parent_slot[i] = index.table.insert(entries[i].parent);
    }
    slots = index.table.size();
    index.slot_entry.assign(slots, kNone);
    for (std::uint32_t i = 0; i < count; ++i) index.slot_entry[id_slot[i]] = i;
  }
  index.slot_node.assign(slots, kNone);

  // Counting sort into offsets: counts land one slot ahead, the prefix sum makes
  // them starts, filling advances each start to its end (the next slot's start),
  // and one shift back restores the starts.
  const auto parent_of = [&](std::uint32_t i) -> std::size_t {
    return index.dense ? static_cast<std::size_t>(entries[i].parent) : parent_slot[i];
  };
  index.child_begin.assign(slots + 1, 0);
  std::uint32_t listed = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ScanEntry& e = entries[i];
    if (e.parent == e.id) continue;  // the NTFS root names itself as its parent
    ++index.child_begin[parent_of(i) + 1];
    ++listed;
  }
  for (std::size_t s = 1; s <= slots; ++s) index.child_begin[s] += index.child_begin[s - 1];
  index.child_list.resize(listed);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ScanEntry& e = entries[i];
    if (e.parent == e.id) continue;
    index.child_list[index.child_begin[parent_of(i)]++] = i;
  }
  if (slots > 0) {
    std::move_backward(index.child_begin.begin(), index.child_begin.end() - 1, index.child_begin.end());
    index.child_begin[0] = 0;
  }
}

class VisitedBits {
 public:
  explicit VisitedBits(std::size_t count) : words_((count + 63) / 64, 0) {}
  // True when the bit was clear.
  bool mark(std::uint32_t i) {
    std::uint64_t& word = words_[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  }
  bool test(std::uint32_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
  void clear() { std::fill(words_.begin(), words_.end(), 0); }

 private:
  std::vector<std::uint64_t> words_;
};

void index_links(const EntryList& entries, Index& index) {
  for (const LinkedName& link : entries.links) {
    const std::uint32_t later = index.entry_of(link.id);
    const std::uint32_t first = index.entry_of(link.first);
    if (later != kNone && first != kNone && later != first) index.linked_names.emplace_back(first, later);
  }
  std::sort(index.linked_names.begin(), index.linked_names.end());
}

// Post-order over what the root reaches, with an explicit stack: trees can be far
// deeper than the call stack. A folder counts its own sizes and its children's;
// a later name of a hard-linked file counts nothing. A folder already expanded
// (a repeated id can lead back into the tree) is added with the sizes it has and
// not expanded again.
void roll_up_sizes(EntryList& entries, const Index& index, std::uint32_t root, VisitedBits& visited) {
  struct Frame {
    std::uint32_t entry;
    std::uint32_t next;  // position in child_list
    std::uint32_t end;
  };
  std::vector<Frame> stack;
  const auto open = [&](std::uint32_t i) {
    visited.mark(i);
    const auto kids = index.children_of(entries[i].id);
    const auto begin = static_cast<std::uint32_t>(kids.data() - index.child_list.data());
    stack.push_back({i, begin, begin + static_cast<std::uint32_t>(kids.size())});
  };
  open(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      const std::uint32_t done = top.entry;
      stack.pop_back();
      if (!stack.empty()) {
        entries[stack.back().entry].size += entries[done].size;
        entries.disk(stack.back().entry) += entries.disk(done);
      }
      continue;
    }
    const std::uint32_t child = index.child_list[top.next++];
    const ScanEntry& entry = entries[child];
    if (entry.is_dir() && !visited.test(child)) {
      open(child);  // `top` is stale from here on
      continue;
    }
    if (entry.is_link()) continue;
    entries[top.entry].size += entry.size;
    entries.disk(top.entry) += entries.disk(child);
  }
}

struct Candidate {
  std::uint64_t size;
  std::uint32_t entry;
};

// The largest files seen so far, as a min-heap so each new file costs one compare.
class TopFileHeap {
 public:
  void offer(std::uint64_t size, std::uint32_t entry) {
    if (heap_.size() < kTopFileCount) {
      heap_.push_back({size, entry});
      std::push_heap(heap_.begin(), heap_.end(), larger);
    } else if (size > heap_.front().size) {
      std::pop_heap(heap_.begin(), heap_.end(), larger);
      heap_.back() = {size, entry};
      std::push_heap(heap_.begin(), heap_.end(), larger);
    }
  }
  std::vector<Candidate> largest_first() && {
    std::sort(heap_.begin(), heap_.end(), larger);
    return std::move(heap_);
  }

 private:
  static bool larger(const Candidate& a, const Candidate& b) { return a.size > b.size; }
  std::vector<Candidate> heap_;
};

// The drive joined with the names from below the root down to `entry`. Walks up
// by parent id and stops at the root, at a parent without an entry, or after
// `max_names` names (which also ends cycles that repeated ids can form).
std::string path_to(const EntryList& entries, const Index& index, std::string_view drive, std::uint32_t entry,
                    std::size_t max_names) {
  std::vector<std::string_view> names;
  std::size_t length = drive.size();
  for (std::uint32_t at = entry; at != kNone && names.size() < max_names;) {
    const ScanEntry& e = entries[at];
    if (e.id == kRootId) break;
    names.push_back(entries.name(e));
    length += names.back().size() + 1;
    at = index.entry_of(e.parent);
  }
  std::string path;
  path.reserve(length);
  path = drive;
  for (auto it = names.rbegin(); it != names.rend(); ++it) append_component(path, *it);
  return path;
}

}  // namespace

std::optional<std::uint32_t> ScanResult::entry_index(std::uint64_t id) const {
  if (!index) return std::nullopt;
  const std::uint32_t entry = index->entry_of(id);
  return entry == kNone ? std::nullopt : std::optional<std::uint32_t>(entry);
}

std::optional<std::uint32_t> ScanResult::entry_node(std::uint64_t id) const {
  if (!index) return std::nullopt;
  const auto slot = index->slot(id);
  if (!slot || index->slot_node[*slot] == kNone) return std::nullopt;
  return index->slot_node[*slot];
}

std::span<const std::uint32_t> ScanResult::children(std::uint64_t id) const {
  if (!index) return {};
  return index->children_of(id);
}

std::string ScanResult::entry_path(std::uint32_t entry) const {
  if (!index || entry >= entries.size()) return {};
  // Without a cycle no path has more names than there are entries.
  return path_to(entries, *index, drive, entry, entries.size());
}

std::vector<std::uint32_t> ScanResult::later_names(std::uint32_t entry) const {
  std::vector<std::uint32_t> later;
  if (!index) return later;
  const auto& linked = index->linked_names;
  auto it = std::lower_bound(linked.begin(), linked.end(), std::pair<std::uint32_t, std::uint32_t>(entry, 0));
  for (; it != linked.end() && it->first == entry; ++it) later.push_back(it->second);
  return later;
}

std::size_t ScanResult::index_bytes() const {
  return (index ? index->bytes() : 0) + node_entry.capacity() * sizeof(std::uint32_t);
}

ScanResult build_scan_tree(EntryList entries, std::string drive, std::string mode, const platform::VolumeSpace& space) {
  ScanResult result;
  result.drive = std::move(drive);
  result.mode = std::move(mode);
  result.total_bytes = space.total_bytes;
  result.free_bytes = space.free_bytes;
  result.used_bytes = platform::volume_used_bytes(space);
  result.entries = std::move(entries);
  EntryList& list = result.entries;

  // Indices are 32-bit (kNone reserved); entries past that are left out.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), kNone));
  auto index = std::make_shared<ScanResult::Index>();
  build_index(list, count, *index);
  index_links(list, *index);
  result.index = index;

  const std::uint32_t root = index->entry_of(kRootId);
  if (root == kNone) return result;

  VisitedBits visited(count);
  roll_up_sizes(list, *index, root, visited);
  result.scan_bytes = list.disk(root);
  result.scan_apparent_bytes = list[root].size;

  // Breadth first; the node list itself is the queue, so a node's id is its
  // position and every repeated id or cycle is cut by the visited bits.
  visited.clear();
  visited.mark(root);
  result.nodes.push_back({result.drive, result.drive, list.disk(root), list[root].size, 0, 0, 0, 0});
  result.node_entry.push_back(root);
  index->slot_node[*index->slot(kRootId)] = 0;
  TopFileHeap top;
  TopFileHeap top_apparent;
  for (std::uint32_t n = 0; n < result.nodes.size(); ++n) {
    std::uint64_t files = 0;
    std::uint64_t dirs = 0;
    for (const std::uint32_t child : index->children_of(list[result.node_entry[n]].id)) {
      const ScanEntry& entry = list[child];
      if (!entry.is_dir()) {
        ++files;
        if (entry.is_link()) continue;
        if (list.disk(child) > 0) top.offer(list.disk(child), child);
        if (entry.size > 0) top_apparent.offer(entry.size, child);
        continue;
      }
      if (!visited.mark(child)) continue;
      ++dirs;
      const auto node_id = static_cast<std::uint32_t>(result.nodes.size());
      const std::string_view name = list.name(entry);
      ScanNode node{
          std::string(name), join_path(result.nodes[n].path, name), list.disk(child), entry.size, 0, 0, node_id, n};
      result.nodes.push_back(std::move(node));
      result.node_entry.push_back(child);
      std::uint32_t& slot_node = index->slot_node[*index->slot(entry.id)];
      if (slot_node == kNone) slot_node = node_id;
    }
    result.nodes[n].fileCount = files;
    result.nodes[n].dirCount = dirs;
    result.file_count += files;
  }
  result.dir_count = result.nodes.size();

  const auto listed = [&](TopFileHeap& heap) {
    std::vector<TopFile> files;
    for (const Candidate& file : std::move(heap).largest_first())
      files.push_back({path_to(list, *index, result.drive, file.entry, kTopFilePathNames),
                       std::string(list.name(file.entry)), list.disk(file.entry), list[file.entry].size});
    return files;
  };
  result.top_files = listed(top);
  result.top_files_apparent = listed(top_apparent);
  return result;
}

}  // namespace tallowmere
