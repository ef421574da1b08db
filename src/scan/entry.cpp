#include "scan/entry.h"

#include <cstring>

namespace tallowmere {

void EntryBatch::add(std::uint64_t id, std::uint64_t parent, std::uint64_t size, std::uint64_t disk, bool is_dir,
                     std::string_view name, bool is_link) {
  if (name.size() > EntryList::kMaxNameLength) name = name.substr(0, EntryList::kMaxNameLength);
  items.push_back({id, parent, size, disk, static_cast<std::uint32_t>(names.size()),
                   static_cast<std::uint16_t>(name.size()), is_dir, is_link});
  names.append(name);
}

std::uint64_t EntryList::store_name(std::string_view name) {
  if (name.empty()) return 0;  // name() never reads the arena for an empty name
  if (name_used_ + name.size() > kNameChunk) {
    name_chunks_.push_back(make_large_array_for_overwrite<char>(kNameChunk));
    name_used_ = 0;
  }
  const std::uint64_t offset = (name_chunks_.size() - 1) * kNameChunk + name_used_;
  std::memcpy(name_chunks_.back().get() + name_used_, name.data(), name.size());
  name_used_ += name.size();
  return offset;
}

void EntryList::add(std::uint64_t id, std::uint64_t parent, std::uint64_t size, std::uint64_t disk, bool is_dir,
                    std::string_view name, bool is_link) {
  if (name.size() > kMaxNameLength) name = name.substr(0, kMaxNameLength);
  if (size_ % kEntryChunk == 0 && size_ / kEntryChunk == chunks_.size())
    chunks_.push_back(make_large_array_for_overwrite<ScanEntry>(kEntryChunk));
  if (size_ % kDiskChunk == 0 && size_ / kDiskChunk == disk_chunks_.size())
    disk_chunks_.push_back(make_large_array_for_overwrite<std::uint64_t>(kDiskChunk));
  const std::uint64_t offset = store_name(name);
  (*this)[size_] = ScanEntry{
      id, parent, size, (offset << 18) | (std::uint64_t{is_link} << 17) | (std::uint64_t{is_dir} << 16) | name.size()};
  this->disk(size_) = disk;
  ++size_;
}

void EntryList::append(const EntryBatch& batch) {
  for (const auto& item : batch.items)
    add(item.id, item.parent, item.size, item.disk, item.is_dir,
        std::string_view(batch.names).substr(item.name_offset, item.name_length), item.is_link);
  links.insert(links.end(), batch.links.begin(), batch.links.end());
}

std::size_t EntryList::allocated_bytes() const {
  return chunks_.size() * kEntryChunk * sizeof(ScanEntry) + disk_chunks_.size() * kDiskChunk * sizeof(std::uint64_t) +
         name_chunks_.size() * kNameChunk + links.capacity() * sizeof(LinkedName);
}

}  // namespace tallowmere
