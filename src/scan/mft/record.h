#pragma once
// Decoding of one NTFS file record, straight from the bytes it was read into.
// Plain structs only (no <expected>): the fuzz targets build this with clang.

#include <cstddef>
#include <cstdint>

namespace tallowmere::mft {

inline constexpr std::uint32_t kAttributeEnd = 0xFFFFFFFF;
inline constexpr std::uint32_t kAttributeFileName = 0x30;
inline constexpr std::uint32_t kAttributeData = 0x80;
inline constexpr std::uint32_t kAttributeIndexAllocation = 0xA0;
// Signature, update sequence, first attribute and flags: the least a record
// must hold before anything in it is looked at.
inline constexpr std::size_t kRecordHeaderSize = 24;

inline std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t read_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(read_u32(p)) | (static_cast<std::uint64_t>(read_u32(p + 4)) << 32);
}

inline bool has_file_signature(const std::uint8_t* record, std::size_t length) {
  return length >= 4 && record[0] == 'F' && record[1] == 'I' && record[2] == 'L' && record[3] == 'E';
}

// Puts back the last two bytes of every 512-byte stride from the update
// sequence array, in place. The stride is 512 whatever the sector size.
void apply_fixups(std::uint8_t* record, std::size_t length);

// Position of the first attribute of `type` (0 when there is none), walking
// the attribute list as the reader does everywhere.
std::size_t find_attribute(const std::uint8_t* record, std::size_t length, std::uint32_t type);

struct DecodedRecord {
  bool has_name = false;  // false: the record yields no entry
  bool is_dir = false;
  std::uint64_t parent = 0;  // record number of the folder holding the name
  // A file's unnamed data stream, a folder's index of names outside the record.
  std::uint64_t size = 0;
  // Clusters it takes, in bytes: the real allocation of a compressed or sparse
  // stream; 0 for data resident in the record.
  std::uint64_t allocated = 0;
  const std::uint8_t* name = nullptr;  // UTF-16LE, inside the record
  std::size_t name_units = 0;
};

// Decodes a record in place (its fixups are applied to `record`). Only an
// in-use base record with an acceptable file name yields a name; anything
// malformed yields nothing and never reads outside `length` bytes.
DecodedRecord decode_record(std::uint8_t* record, std::size_t length);

}  // namespace tallowmere::mft
