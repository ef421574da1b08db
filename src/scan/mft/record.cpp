#include "scan/mft/record.h"

#include <cstring>

namespace tallowmere::mft {
namespace {

constexpr std::size_t kFixupStride = 512;
constexpr std::uint16_t kFlagInUse = 1;
constexpr std::uint16_t kFlagFolder = 2;
constexpr std::uint8_t kDosNameSpace = 2;
constexpr std::size_t kFileNameHead = 66;        // fixed part of a file-name value
constexpr std::size_t kNonResidentHeader = 56;   // up to and including the data size
constexpr std::size_t kCompressedHeader = 72;    // with the compressed size after the initialized one
constexpr std::uint16_t kCompressedOrSparse = 0x00FF | 0x8000;  // compression method bits, sparse

// Calls `visit(offset, type, length)` for each attribute until it returns false.
template <class Visit>
void for_each_attribute(const std::uint8_t* record, std::size_t length, Visit visit) {
  if (length < kRecordHeaderSize) return;
  std::size_t offset = read_u16(record + 20);
  while (offset + 8 <= length) {
    const std::uint32_t type = read_u32(record + offset);
    if (type == kAttributeEnd) return;
    const std::uint32_t attribute_length = read_u32(record + offset + 4);
    if (attribute_length == 0 || attribute_length > length - offset) return;
    if (!visit(offset, type)) return;
    offset += attribute_length;
  }
}

// Length and allocation from a non-resident attribute's header. Only the first
// extent's header carries them, and says whether the stream is compressed or
// sparse: then its real allocation follows the initialized size.
void read_stream_sizes(const std::uint8_t* a, std::size_t offset, std::size_t length, DecodedRecord& out) {
  if (offset + kNonResidentHeader > length) return;
  out.size = read_u64(a + 48);
  out.allocated = read_u64(a + 40);
  const bool packed = read_u16(a + 12) & kCompressedOrSparse;
  if (packed && read_u16(a + 32) >= kCompressedHeader && offset + kCompressedHeader <= length)
    out.allocated = read_u64(a + 64);
}

}  // namespace

void apply_fixups(std::uint8_t* record, std::size_t length) {
  if (length < 8) return;
  const std::size_t sequence = read_u16(record + 4);
  const std::size_t count = read_u16(record + 6);
  if (count < 2 || sequence == 0) return;
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t source = sequence + 2 * i;
    const std::size_t target_end = kFixupStride * i;
    if (target_end > length || source + 2 > length) continue;
    std::memmove(record + target_end - 2, record + source, 2);
  }
}

std::size_t find_attribute(const std::uint8_t* record, std::size_t length, std::uint32_t type) {
  std::size_t found = 0;
  for_each_attribute(record, length, [&](std::size_t offset, std::uint32_t t) {
    if (t != type) return true;
    found = offset;
    return false;
  });
  return found;
}

DecodedRecord decode_record(std::uint8_t* record, std::size_t length) {
  DecodedRecord out;
  if (length < 40 || !has_file_signature(record, length)) return out;
  const std::uint16_t flags = read_u16(record + 22);
  if (!(flags & kFlagInUse) || read_u64(record + 32) != 0) return out;
  apply_fixups(record, length);
  out.is_dir = (flags & kFlagFolder) != 0;

  for_each_attribute(record, length, [&](std::size_t offset, std::uint32_t type) {
    const std::uint8_t* a = record + offset;
    if (offset + 10 > length) return true;
    const bool resident = a[8] == 0;
    if (type == kAttributeFileName && !out.has_name && resident && offset + 22 <= length) {
      const std::size_t value_length = read_u32(a + 16);
      const std::size_t value_offset = offset + read_u16(a + 20);
      if (value_length < kFileNameHead || value_offset > length || value_length > length - value_offset) return true;
      const std::uint8_t* value = record + value_offset;
      const std::size_t units = value[64];
      if (units == 0 || value[65] == kDosNameSpace) return true;
      if (value_offset + kFileNameHead + 2 * units > length) return true;
      out.has_name = true;
      out.parent = read_u64(value) & 0xFFFF'FFFF'FFFFull;
      out.name = value + kFileNameHead;
      out.name_units = units;
    } else if (type == kAttributeData && a[9] == 0 && out.size == 0) {
      if (resident) {
        if (offset + 20 <= length) out.size = read_u32(a + 16);
      } else {
        read_stream_sizes(a, offset, length, out);
      }
    } else if (type == kAttributeIndexAllocation && out.is_dir && !resident && out.size == 0) {
      // A folder's own space, as the walk of a mount counts it: its index blocks.
      read_stream_sizes(a, offset, length, out);
    }
    return true;
  });
  if (!out.has_name) out = DecodedRecord{};
  return out;
}

}  // namespace tallowmere::mft
